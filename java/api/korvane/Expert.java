package korvane;

/**
 * The methods that the terminal calls on an expert's Java object, through
 * korvane.dll. The library finds them by name and signature on any class, so
 * implementing this interface is optional; it lets the compiler check them.
 *
 * <p>What an expert built on {@code korvane.mqh} (as the sample
 * {@code KorvaneSample.mq4} is) guarantees:
 * <ul>
 * <li>One object per attach to a chart and per re-initialisation: every
 * change of the chart's symbol or timeframe, of the inputs, of the template
 * or of the account ends the object ({@link #deinit()}) and makes a new
 * one. Nothing carries over from one object to the next.
 * <li>The order: the public constructor without arguments
 * ({@code newInstance}), the properties through {@code setName} methods,
 * then {@link #init()} once; then the history, the chart's latest closed bars
 * oldest first through {@link #addNewBar}; then the ticks and, each time a
 * bar closes, that bar before the next tick. After a gap (a reconnection,
 * history arriving late) every bar that closed in it comes, oldest first;
 * no bar comes twice.
 * <li>An exception from a setter or from {@code init()} refuses the inputs:
 * the expert shows its message and stops (in the strategy tester's
 * optimisation, the pass is skipped), and the object is released without
 * another call.
 * </ul>
 *
 * <p>All calls for one object come from the expert's thread, one at a time.
 * An exception thrown here is written to the log with its stack trace, and
 * the call gives its failure result to the expert.
 */
public interface Expert {
    /**
     * Once, after the expert has set the properties (MQL4's OnInit). Throw
     * (an {@link IllegalArgumentException}, say) to refuse them.
     */
    default void init() {}

    /**
     * Once, when the object ends (OnDeinit): the expert is removed or
     * re-initialised, or the terminal closes. Only after an init() that
     * went well.
     */
    default void deinit() {}

    /**
     * On every tick of the chart's symbol (OnTick), with its prices.
     *
     * @return the expert's answer. The sample expert reads it as a signal: 1
     *     to buy, -1 to sell, 0 for nothing (0 is also what the expert gets
     *     when this method throws); with its input Trade=true it follows the
     *     signal with orders
     */
    int processTick(double bid, double ask);

    /**
     * A closed bar of the chart: its open, high, low and close prices. First
     * the history, then each bar as it closes (bar 1 of the chart), before the
     * first tick of the bar that follows it.
     */
    void addNewBar(double open, double high, double low, double close);
}
