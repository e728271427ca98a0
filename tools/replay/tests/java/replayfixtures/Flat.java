package replayfixtures;

// The least an expert can do: the cost of a replay is then the bridge's.
public class Flat {
    public void init() {}
    public void deinit() {}
    public int processTick(double bid, double ask) { return 0; }
    public void addNewBar(double open, double high, double low, double close) {}
}
