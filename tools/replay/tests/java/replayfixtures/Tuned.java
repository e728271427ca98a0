package replayfixtures;

// An input of each type for sweeps. Its answers and Score depend on every
// input and on the order of the ticks and bars, so that a combination given
// another's inputs or rows shows. A negative Period is refused by its setter,
// Mode "broken" by init, and Mode "late" throws from the 100th tick on.
public class Tuned {
    private int period = 1;
    private double scale = 1;
    private String mode = "";
    private boolean strict;
    private int ticks, bars;
    private double score;

    public void setPeriod(int value) {
        if (value < 0)
            throw new IllegalArgumentException("Period must not be negative, got " + value);
        period = value;
    }
    public void setScale(double value) { scale = value; }
    public void setMode(String value) { mode = value; }
    public void setStrict(boolean value) { strict = value; }
    public double getScore() { return score; }

    public void init() {
        if (mode.equals("broken"))
            throw new IllegalStateException("Mode broken can't start");
    }
    public void deinit() {}

    public void addNewBar(double open, double high, double low, double close) {
        bars++;
        score = score * 0.5 + (close - open) * scale;
    }

    public int processTick(double bid, double ask) {
        ticks++;
        if (mode.equals("late") && ticks >= 100)
            throw new IllegalStateException("late at tick " + ticks);
        score += (ask - bid) * scale * (strict ? 2 : 1);
        return (ticks + bars) % (period + 1) == 0 ? (strict ? -1 : 1) * (mode.length() + 1) : 0;
    }
}
