package korvane;

/**
 * The methods that the terminal calls on an expert's Java object, through
 * korvane.dll. The library finds them by name and signature on any class, so
 * implementing this interface is optional; it lets the compiler check them.
 *
 * <p>The terminal makes the object with its public constructor without
 * arguments ({@code newInstance}), sets its properties through
 * {@code setName}/{@code getName} methods ({@code isName} for a boolean), then
 * calls {@link #init()}. All calls for one object come from the expert's
 * thread, one at a time. An exception thrown here is written to the log with
 * its stack trace, and the call gives its failure result to the expert.
 */
public interface Expert {
    /** Once, after the expert has set the properties (MQL4's OnInit). */
    default void init() {}

    /** Once, when the expert is removed or the terminal closes (OnDeinit). */
    default void deinit() {}

    /**
     * On every tick of the chart's symbol (OnTick), with its prices.
     *
     * @return the expert's answer, for instance a signal: 1 to buy, -1 to
     *     sell, 0 for nothing (0 is also what the expert gets when this
     *     method throws)
     */
    int processTick(double bid, double ask);

    /**
     * When a new bar opens, with the bar that has just closed (bar 1 of the
     * chart): its open, high, low and close prices. It comes before the
     * first tick of the new bar.
     */
    void addNewBar(double open, double high, double low, double close);
}
