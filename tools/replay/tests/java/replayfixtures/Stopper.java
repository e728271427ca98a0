package replayfixtures;

// Asks its own process to stop on tick StopAt, as a user would, with the
// signal Signal (INT, TERM or HUP), and returns 0.3 s later; or, as set,
// hangs in processTick, sending a second signal first. Takes SleepMillis on
// every tick. Answers 0.
public class Stopper {
    private int stopAt;
    private String signal = "INT";
    private int sleepMillis;
    private boolean hang;
    private boolean twice;
    private int ticks;

    public void setStopAt(int value) { stopAt = value; }
    public void setSignal(String value) { signal = value; }
    public void setSleepMillis(int value) { sleepMillis = value; }
    public void setHang(boolean value) { hang = value; }
    public void setTwice(boolean value) { twice = value; }
    public void init() {}
    public void deinit() {}
    public void addNewBar(double open, double high, double low, double close) {}

    private static void kill(String signal) throws Exception {
        String pid = Long.toString(ProcessHandle.current().pid());
        // The shell's own kill: no procps needed.
        new ProcessBuilder("sh", "-c", "kill -" + signal + " " + pid).inheritIO().start().waitFor();
    }

    public int processTick(double bid, double ask) throws Exception {
        if (++ticks == stopAt) {
            kill(signal);
            if (twice) {
                Thread.sleep(200); // taken as a second signal, not merged with the first
                kill("TERM");
            }
            if (hang)
                Thread.sleep(Long.MAX_VALUE);
            // The tool's signal thread sees it meanwhile, however busy the machine.
            Thread.sleep(300);
        }
        if (sleepMillis > 0)
            Thread.sleep(sleepMillis);
        return 0;
    }
}
