package generations;

import fixtures.ClassWatch;

/** Version 2 of an expert's class, which the tests rebuild. */
public class Versioned {
    // Per generation: each loads the class anew.
    private static int made;

    static {
        ClassWatch.watch(Versioned.class);
    }

    private final int number = ++made;

    public int getVersion() { return 2; }
    public int getNumber() { return number; }
    // A class loaded only when first asked for, after the jar may be gone.
    public String getHelper() { return Helper.text(); }
    public int getWatched() { return new ClassWatch().getWatched(); }
    public int processTick(double bid, double ask) { return 2; }

    // Only in the second version, which makes its class file larger.
    public String getNews() { return "new in version 2"; }
}
