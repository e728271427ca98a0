package korvane.internal;

import java.io.ByteArrayOutputStream;
import java.io.OutputStream;
import java.io.PrintStream;
import java.io.UnsupportedEncodingException;

/**
 * System.out or System.err inside the terminal, which has no console: each
 * line becomes a record of korvane's log. The library defines this class in
 * the JVM it creates and registers its native method.
 */
final class LogStream extends OutputStream {
    // A line longer than this is written in pieces rather than held forever.
    private static final int longestLine = 64 * 1024;

    private final boolean standardError;
    // Each thread's unfinished line, so that threads printing at the same
    // time never mix within a record.
    private final ThreadLocal<ByteArrayOutputStream> pendingLine = new ThreadLocal<>();

    private LogStream(boolean standardError) {
        this.standardError = standardError;
    }

    static void install() throws UnsupportedEncodingException {
        System.setOut(new PrintStream(new LogStream(false), true, "UTF-8"));
        System.setErr(new PrintStream(new LogStream(true), true, "UTF-8"));
    }

    // One record of the line's UTF-8 bytes, marked with the stream.
    private static native void writeRecord(boolean standardError, byte[] line, int length);

    @Override
    public void write(int b) {
        write(new byte[] {(byte) b}, 0, 1);
    }

    @Override
    public void write(byte[] bytes, int offset, int length) {
        ByteArrayOutputStream line = pendingLine.get();
        if (line == null) {
            line = new ByteArrayOutputStream();
            pendingLine.set(line);
        }
        int end = offset + length;
        for (int i = offset; i < end; i++) {
            if (bytes[i] == '\n') {
                line.write(bytes, offset, i - offset);
                writeLine(line);
                offset = i + 1;
            }
        }
        line.write(bytes, offset, end - offset);
        if (line.size() >= longestLine)
            writeLine(line);
    }

    private void writeLine(ByteArrayOutputStream line) {
        byte[] bytes = line.toByteArray();
        int length = bytes.length;
        if (length > 0 && bytes[length - 1] == '\r')
            length--; // the line separator of Windows
        writeRecord(standardError, bytes, length);
        line.reset();
    }
}
