package korvane.internal;

import java.io.File;
import java.io.IOException;
import java.net.MalformedURLException;
import java.net.URISyntaxException;
import java.net.URL;
import java.net.URLClassLoader;
import java.util.ArrayList;
import java.util.ConcurrentModificationException;
import java.util.List;
import java.util.Map;
import java.util.jar.Attributes;
import java.util.jar.JarFile;
import java.util.jar.Manifest;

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
    // Java numbers its threads in the order they are made: a thread made
    // before this generation runs no code of it, though frames are told by
    // their classes' names alone.
    private final long firstThread = new Thread().getId();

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

    /**
     * The jars and folders that the manifest of {@code copy} names in its Class-Path, as full paths
     * relative to {@code original}, where the copy came from, one a line; "" when it names none.
     * As the JVM's class path does, only relative paths and file URLs count.
     */
    static String manifestClassPath(String copy, String original) throws IOException {
        String classPath;
        try (JarFile jar = new JarFile(copy, false)) {
            Manifest manifest = jar.getManifest();
            classPath = manifest == null ? null
                    : manifest.getMainAttributes().getValue(Attributes.Name.CLASS_PATH);
        }
        StringBuilder paths = new StringBuilder();
        if (classPath == null)
            return "";
        URL base = new File(original).getAbsoluteFile().toURI().toURL();
        for (String part : classPath.trim().split("\\s+")) {
            if (part.isEmpty())
                continue;
            try {
                URL url = new URL(base, part);
                if (url.getProtocol().equals("file"))
                    paths.append(new File(url.toURI()).getPath()).append('\n');
            } catch (MalformedURLException | URISyntaxException | IllegalArgumentException e) {
                // Not a path: the JVM's class path passes over it too.
            }
        }
        return paths.toString();
    }

    /**
     * What is known to keep this generation in memory after its release: threads that run its
     * code, were made of its classes or have it as their context class loader, and system
     * properties holding its objects; "" when none is seen.
     */
    String holders() {
        List<String> found = new ArrayList<>();
        Thread current = Thread.currentThread();
        for (Map.Entry<Thread, StackTraceElement[]> entry : Thread.getAllStackTraces().entrySet()) {
            Thread thread = entry.getKey();
            if (thread != current && thread.isAlive()
                    && (thread.getContextClassLoader() == this || isOurs(thread)
                            || thread.getId() >= firstThread && startedInJava(entry.getValue())
                                    && runsOurs(entry.getValue())))
                found.add("the thread \"" + thread.getName() + "\"");
        }
        try {
            for (Map.Entry<Object, Object> property : System.getProperties().entrySet())
                if (isOurs(property.getKey()) || isOurs(property.getValue()))
                    found.add("the system property \"" + property.getKey() + "\"");
        } catch (ConcurrentModificationException e) {
            // Changed while read (Java 8's Properties): what was seen stays.
        }
        return String.join(", ", found);
    }

    private boolean isOurs(Object object) {
        Class<?> type = object instanceof Class ? (Class<?>) object
                : object != null ? object.getClass() : null;
        return type != null && type.getClassLoader() == this;
    }

    /**
     * Whether the thread was started by Java code rather than attached by the terminal: a thread
     * of the terminal runs whatever generation it called into, and the classes of frames are told
     * by name only.
     */
    private static boolean startedInJava(StackTraceElement[] frames) {
        return frames.length > 0
                && frames[frames.length - 1].getClassName().equals("java.lang.Thread");
    }

    private boolean runsOurs(StackTraceElement[] frames) {
        for (StackTraceElement frame : frames) {
            Class<?> type = findLoadedClass(frame.getClassName());
            if (type != null && type.getClassLoader() == this)
                return true;
        }
        return false;
    }

    /** Asks for a collection, to tell a generation that is held from one not yet collected. */
    static void collect() {
        System.gc();
    }

    @Override
    public String toString() {
        return "expertClassPath generation " + generation;
    }
}
