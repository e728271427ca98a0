package generations;

/** A build of the expert's jar that lacks Versioned. */
public class Other {
    public int getVersion() { return 3; }
}
