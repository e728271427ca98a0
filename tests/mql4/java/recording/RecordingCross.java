package recording;

import korvane.samples.MovingAverageCross;

/**
 * The sample's moving-average cross, printing every call it gets on
 * System.out, which reaches the log: "cross N EVENT", N counting the objects
 * made in the JVM. Its getters record too.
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
        record("init " + super.getSymbol() + " fast " + super.getFastPeriod() + " slow "
            + super.getSlowPeriod() + " lots " + super.getLots() + " active " + super.isActive());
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

    // The getters, so that a test sees how often the expert reads them.
    @Override
    public int getFastPeriod() {
        record("get FastPeriod");
        return super.getFastPeriod();
    }

    @Override
    public int getSlowPeriod() {
        record("get SlowPeriod");
        return super.getSlowPeriod();
    }

    @Override
    public double getLots() {
        record("get Lots");
        return super.getLots();
    }

    @Override
    public String getSymbol() {
        record("get Symbol");
        return super.getSymbol();
    }

    @Override
    public boolean isActive() {
        record("get Active");
        return super.isActive();
    }

    @Override
    public int processTick(double bid, double ask) {
        int signal = super.processTick(bid, ask);
        record("tick " + bid + " " + signal);
        return signal;
    }
}
