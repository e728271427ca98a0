package replayfixtures;

import java.util.concurrent.locks.LockSupport;

// Sends SIGINT to the sweep that started its worker process, as Ctrl-C
// would, on tick StopAt; from then on each tick takes a twentieth of a
// millisecond, so that the sweep's stop comes long before the input's end.
public class SweepStopper {
    private int stopAt;
    private int ticks;

    public void setStopAt(int value) { stopAt = value; }
    public void init() {}
    public void deinit() {}

    public int processTick(double bid, double ask) throws Exception {
        if (++ticks == stopAt) {
            long sweep = ProcessHandle.current().parent().orElseThrow().pid();
            new ProcessBuilder("sh", "-c", "kill -INT " + sweep).inheritIO().start().waitFor();
        }
        if (ticks >= stopAt)
            LockSupport.parkNanos(50_000);
        return 1;
    }
}
