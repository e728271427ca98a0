package recording;

import korvane.samples.MovingAverageCross;

/**
 * The sample's moving-average cross, printing every call it gets on
 * System.out, which reaches the log: "cross N EVENT", N counting the objects
 * made in the JVM.
 */
public class RecordingCross extends MovingAverageCross {
    private static int made;
    private final int number;

    public RecordingCross() {
        synchronized (RecordingCross.class) {
            number = ++made;
        }
        record("new");
    }

    private void record(String event) {
        System.out.println("cross " + number + " " + event);
    }

    @Override
    public void init() {
        record("init " + getSymbol() + " fast " + getFastPeriod() + " slow " + getSlowPeriod()
            + " lots " + getLots() + " active " + isActive());
        super.init();
    }

    @Override
    public void deinit() {
        record("deinit");
        super.deinit();
    }

    @Override
    public void addNewBar(double open, double high, double low, double close) {
        record("bar " + open + " " + high + " " + low + " " + close);
        super.addNewBar(open, high, low, close);
    }

    @Override
    public int processTick(double bid, double ask) {
        int signal = super.processTick(bid, ask);
        record("tick " + bid + " " + signal);
        return signal;
    }
}
