package generations;

/** An expert that leaves behind what keeps its generation in memory. */
public class Leaky {
    private static final Object[] kept = new Object[1];

    /** A thread that outlives the object: it runs the generation's code. */
    public void setThread(String name) {
        Thread thread = new Thread(Leaky::waitForever, name);
        thread.setDaemon(true);
        thread.start();
    }

    /** The object itself in a system property. */
    public void setProperty(String name) {
        System.getProperties().put(name, this);
    }

    private static final ThreadLocal<Leaky> local = new ThreadLocal<>();

    /** The object in a ThreadLocal of the calling thread, the terminal's. */
    public void setLocal(boolean set) {
        local.set(this);
    }

    private static void waitForever() {
        synchronized (kept) {
            try {
                kept.wait();
            } catch (InterruptedException e) {
                Thread.currentThread().interrupt();
            }
        }
    }

    public int getVersion() { return 1; }
}
