package replayfixtures;

// A moving-average cross on closed bars, with the sample expert's properties:
// 1 on the tick after the fast average crosses above the slow one, -1 below.
public class AverageCross {
    private int fastPeriod = 5;
    private int slowPeriod = 20;
    private double lots = 0.1;
    private String symbol = "";
    private boolean active = true;
    private double[] closes;
    private int count;
    private int signal;

    public void setFastPeriod(int value) { fastPeriod = value; }
    public void setSlowPeriod(int value) { slowPeriod = value; }
    public void setLots(double value) { lots = value; }
    public void setSymbol(String value) { symbol = value; }
    public void setActive(boolean value) { active = value; }
    public int getFastPeriod() { return fastPeriod; }
    public int getSlowPeriod() { return slowPeriod; }
    public double getLots() { return lots; }
    public String getSymbol() { return symbol; }
    public boolean isActive() { return active; }

    public void init() { closes = new double[slowPeriod + 1]; }
    public void deinit() {}

    private double average(int period, int back) {
        double sum = 0;
        for (int i = 0; i < period; i++)
            sum += closes[(count - 1 - back - i) % closes.length];
        return sum / period;
    }

    public void addNewBar(double open, double high, double low, double close) {
        closes[count % closes.length] = close;
        count++;
        if (count <= slowPeriod)
            return;
        double fastNow = average(fastPeriod, 0), slowNow = average(slowPeriod, 0);
        double fastBefore = average(fastPeriod, 1), slowBefore = average(slowPeriod, 1);
        if (fastBefore <= slowBefore && fastNow > slowNow)
            signal = 1;
        else if (fastBefore >= slowBefore && fastNow < slowNow)
            signal = -1;
    }

    public int processTick(double bid, double ask) {
        int answer = active ? signal : 0;
        signal = 0;
        return answer;
    }
}
