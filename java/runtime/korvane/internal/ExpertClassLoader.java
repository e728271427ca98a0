package korvane.internal;

import java.io.File;
import java.net.MalformedURLException;
import java.net.URL;
import java.net.URLClassLoader;

/**
 * One generation of the expert class path: the classes of the copies that
 * the library made of its entries. Its parent is the system class loader, so
 * korvane.jar and whatever else is on the JVM's class path are shared by
 * every generation. The library defines this class in the JVM and closes a
 * generation once no object of it is left, so that its classes can be
 * unloaded.
 */
final class ExpertClassLoader extends URLClassLoader {
    static {
        registerAsParallelCapable();
    }

    private final int generation;

    private ExpertClassLoader(URL[] entries, int generation) {
        super(entries, ClassLoader.getSystemClassLoader());
        this.generation = generation;
    }

    /** A loader over the given jars and class folders. */
    static ExpertClassLoader open(String[] paths, int generation) throws MalformedURLException {
        URL[] entries = new URL[paths.length];
        for (int i = 0; i < paths.length; i++)
            entries[i] = new File(paths[i]).toURI().toURL();
        return new ExpertClassLoader(entries, generation);
    }

    /**
     * The class of a name with packages separated by dots or slashes. Not initialised here: the
     * library holds its class-path lock during this call, and the class's static initialiser runs
     * when the object is made, outside it.
     */
    Class<?> expertClass(String name) throws ClassNotFoundException {
        return Class.forName(name.replace('/', '.'), false, this);
    }

    @Override
    public String toString() {
        return "expertClassPath generation " + generation;
    }
}
