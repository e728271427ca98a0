package replayfixtures;

// A walk-forward's fixture: it holds one side (Side, 1 or -1) from its
// Lookback-th bar on, so that the side that earns on a stretch of data is
// the way the price went, and a part's expert trades from its first tick
// only when it was handed the history before it. With Flip it turns to the
// other side every Flip bars, for runs of many trades.
public class Regime {
    private int side = 1, lookback, flip, bars;

    public void setSide(int value) { side = value; }
    public void setLookback(int value) { lookback = value; }
    public void setFlip(int value) { flip = value; }
    public int getBars() { return bars; }

    public void init() {}
    public void deinit() {}
    public void addNewBar(double open, double high, double low, double close) { bars++; }
    public int processTick(double bid, double ask) {
        if (bars < lookback)
            return 0;
        return flip > 0 && bars / flip % 2 == 1 ? -side : side;
    }
}
