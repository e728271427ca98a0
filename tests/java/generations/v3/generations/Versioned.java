package generations;

import fixtures.ClassWatch;

/** Version 3: version 1 with other constants, so its class files are of the same sizes. */
public class Versioned {
    // Per generation: each loads the class anew.
    private static int made;

    static {
        ClassWatch.watch(Versioned.class);
    }

    private final int number = ++made;

    public int getVersion() { return 3; }
    public int getNumber() { return number; }
    // A class loaded only when first asked for, after the jar may be gone.
    public String getHelper() { return Helper.text(); }
    public int getWatched() { return new ClassWatch().getWatched(); }
    public int processTick(double bid, double ask) { return 3; }
}
