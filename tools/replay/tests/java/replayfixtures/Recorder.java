package replayfixtures;

// Answers each tick with the number of bars it has been given, so that the
// answers show where bars closed; keeps the last bar and a property of each type.
public class Recorder {
    private int bars;
    private String lastBar = "";
    private int period;
    private double lots;
    private String symbol = "";
    private boolean active;
    private String symbolAtInit = "";

    public void init() { symbolAtInit = symbol; }
    public void deinit() {}

    public int processTick(double bid, double ask) { return bars; }

    public void addNewBar(double open, double high, double low, double close) {
        bars++;
        lastBar = open + " " + high + " " + low + " " + close;
    }

    public String getLastBar() { return lastBar; }
    public String getSymbolAtInit() { return symbolAtInit; }
    public void setPeriod(int value) { period = value; }
    public int getPeriod() { return period; }
    public void setLots(double value) { lots = value; }
    public double getLots() { return lots; }
    public void setSymbol(String value) { symbol = value; }
    public String getSymbol() { return symbol; }
    public void setActive(boolean value) { active = value; }
    public boolean isActive() { return active; }
}
