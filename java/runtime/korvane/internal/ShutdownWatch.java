package korvane.internal;

import java.util.Map;

/**
 * The library's own shutdown hook, registered when it creates the JVM. The
 * JVM starts every hook at once, each on a thread of its own, and ends the
 * process only when all have ended: this one writes its record at once,
 * naming what began the shutdown, however long another hook blocks. The
 * library defines this class in the JVM it creates and registers its native
 * method.
 */
final class ShutdownWatch implements Runnable {
    // What began the shutdown, as the native method takes it.
    private static final int unknown = 0;
    private static final int systemExit = 1;
    private static final int signal = 2;

    private ShutdownWatch() {
    }

    static void install() {
        Thread hook = new Thread(new ShutdownWatch(), "korvane shutdown record");
        Runtime.getRuntime().addShutdownHook(hook);
    }

    // One record of `text`; `cause` tells the library's exit hook what began it.
    private static native void shuttingDown(int cause, String text);

    @Override
    public void run() {
        // The thread that began it waits in Shutdown.exit until the hooks end.
        Thread self = Thread.currentThread();
        for (Map.Entry<Thread, StackTraceElement[]> entry : Thread.getAllStackTraces().entrySet()) {
            StackTraceElement[] frames = entry.getValue();
            for (int i = 0; i < frames.length && entry.getKey() != self; i++) {
                if (frames[i].getClassName().equals("java.lang.Shutdown")
                        && frames[i].getMethodName().equals("exit")) {
                    describe(entry.getKey(), frames, i + 1);
                    return;
                }
            }
        }
        shuttingDown(unknown, "The JVM is shutting down; it runs its shutdown hooks, then the "
                + "terminal ends");
    }

    private static void describe(Thread thread, StackTraceElement[] frames, int caller) {
        String name = thread.getName();
        boolean byExit = caller < frames.length
                && frames[caller].getClassName().equals("java.lang.Runtime");
        while (caller < frames.length && isExitFrame(frames[caller]))
            caller++;
        String place = caller < frames.length ? " at " + placeOf(frames[caller]) : "";
        String after = "; the JVM runs its shutdown hooks, then the terminal ends";
        if (byExit)
            shuttingDown(systemExit, "Java called System.exit on thread \"" + name + "\"" + place
                    + after);
        else if (name.startsWith("SIG") && name.endsWith(" handler"))
            shuttingDown(signal, "The JVM is shutting down on the signal "
                    + name.substring(0, name.length() - " handler".length()) + after);
        else
            shuttingDown(unknown, "The JVM is shutting down, begun on thread \"" + name + "\""
                    + place + after);
    }

    // As a stack trace shows it, without the loader's name that Java 9 and
    // later put first.
    private static String placeOf(StackTraceElement frame) {
        String file = frame.getFileName() != null
                ? frame.getFileName() + (frame.getLineNumber() > 0 ? ":" + frame.getLineNumber() : "")
                : "Unknown Source";
        return frame.getClassName() + "." + frame.getMethodName() + "(" + file + ")";
    }

    private static boolean isExitFrame(StackTraceElement frame) {
        String type = frame.getClassName();
        return type.equals("java.lang.Runtime") || type.equals("java.lang.System")
                || type.equals("java.lang.Shutdown");
    }
}
