package korvane.samples;

import korvane.Expert;

/**
 * A moving-average cross on closed bars: when the fast simple average of the
 * closes crosses above the slow one, the ticks of the next bar answer 1
 * (buy); when it crosses below, -1 (sell); otherwise 0. An inactive expert
 * always answers 0. It needs SlowPeriod + 1 closed bars before its first
 * signal, which the sample expert's history (its input WarmupBars) gives it
 * at start; init() refuses periods that can't cross.
 */
public class MovingAverageCross implements Expert {
    private int fastPeriod = 5;
    private int slowPeriod = 20;
    private double lots = 0.1;
    private String symbol = "";
    private boolean active = true;

    private double[] closes = new double[0]; // the latest slowPeriod + 1, oldest first
    private int barCount;
    private int signal;

    @Override
    public void init() {
        if (fastPeriod < 1 || slowPeriod <= fastPeriod)
            throw new IllegalArgumentException("need 0 < FastPeriod < SlowPeriod, got FastPeriod "
                + fastPeriod + " and SlowPeriod " + slowPeriod);
        closes = new double[slowPeriod + 1];
        barCount = 0;
        signal = 0;
    }

    @Override
    public void addNewBar(double open, double high, double low, double close) {
        if (closes.length == 0)
            init(); // the expert didn't call init: default periods
        System.arraycopy(closes, 1, closes, 0, closes.length - 1);
        closes[closes.length - 1] = close;
        barCount++;
        signal = 0;
        if (barCount <= slowPeriod)
            return; // an average before this bar is needed too
        double fastBefore = average(fastPeriod, 1), slowBefore = average(slowPeriod, 1);
        double fastNow = average(fastPeriod, 0), slowNow = average(slowPeriod, 0);
        if (fastBefore <= slowBefore && fastNow > slowNow)
            signal = 1;
        else if (fastBefore >= slowBefore && fastNow < slowNow)
            signal = -1;
    }

    @Override
    public int processTick(double bid, double ask) {
        return active ? signal : 0;
    }

    // The average of `period` closes, ending `barsBack` bars before the latest.
    private double average(int period, int barsBack) {
        double sum = 0;
        int end = closes.length - barsBack;
        for (int i = end - period; i < end; i++)
            sum += closes[i];
        return sum / period;
    }

    public int getFastPeriod() { return fastPeriod; }
    public void setFastPeriod(int fastPeriod) { this.fastPeriod = fastPeriod; }

    public int getSlowPeriod() { return slowPeriod; }
    public void setSlowPeriod(int slowPeriod) { this.slowPeriod = slowPeriod; }

    public double getLots() { return lots; }
    public void setLots(double lots) { this.lots = lots; }

    public String getSymbol() { return symbol; }
    public void setSymbol(String symbol) { this.symbol = symbol; }

    public boolean isActive() { return active; }
    public void setActive(boolean active) { this.active = active; }
}
