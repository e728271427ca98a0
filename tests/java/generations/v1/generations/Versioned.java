package generations;

import fixtures.ClassWatch;

/** Version 1 of an expert's class, which the tests rebuild. */
public class Versioned {
    // Per generation: each loads the class anew.
    private static int made;

    static {
        ClassWatch.watch(Versioned.class);
    }

    private final int number = ++made;

    public int getVersion() { return 1; }
    public int getNumber() { return number; }
    // A class loaded only when first asked for, after the jar may be gone.
    public String getHelper() { return Helper.text(); }
    public int getWatched() { return new ClassWatch().getWatched(); }
    public int processTick(double bid, double ask) { return 1; }
}
