package replayfixtures;

// A criterion known everywhere, for searches: getTesterCriterion() depends
// on X and Y alone, not on the ticks. Smooth, it falls off from one peak at
// (PeakX, PeakY); rugged, ripples add a local optimum every few steps, all
// lower than that peak.
public class Landscape {
    private int x, y;
    private int peakX = 13, peakY = 7;
    private String shape = "smooth";

    public void setX(int value) { x = value; }
    public void setY(int value) { y = value; }
    public void setPeakX(int value) { peakX = value; }
    public void setPeakY(int value) { peakY = value; }
    public void setShape(String value) { shape = value; }

    public void init() {}
    public void deinit() {}
    public void addNewBar(double open, double high, double low, double close) {}
    public int processTick(double bid, double ask) { return 0; }

    public double getTesterCriterion() {
        double dx = x - peakX, dy = y - peakY;
        double smooth = 100 - (dx * dx + dy * dy) / 10;
        if (!shape.equals("rugged"))
            return smooth;
        return smooth + 5 * (Math.cos(2 * Math.PI * dx / 5) * Math.cos(2 * Math.PI * dy / 5) - 1);
    }
}
