package replayfixtures;

// Sends SIGINT to its own process on tick StopAt, as Ctrl-C would, and
// returns 0.3 s later; answers 1 on every tick, but throws on tick ThrowAt.
// It has no addNewBar.
public class Interrupter {
    private int stopAt;
    private int throwAt;
    private int ticks;

    public void setStopAt(int value) { stopAt = value; }
    public void setThrowAt(int value) { throwAt = value; }
    public void init() {}
    public void deinit() {}

    public int processTick(double bid, double ask) throws Exception {
        if (++ticks == stopAt) {
            String pid = Long.toString(ProcessHandle.current().pid());
            // The shell's own kill: no procps needed.
            new ProcessBuilder("sh", "-c", "kill -INT " + pid).inheritIO().start().waitFor();
            // The tool's signal thread sees it meanwhile, however busy the machine.
            Thread.sleep(300);
        }
        if (ticks == throwAt)
            throw new IllegalStateException("thrown at tick " + ticks);
        return 1;
    }
}
