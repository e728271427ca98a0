package replayfixtures;

import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;

// A criterion known everywhere, for searches: getTesterCriterion() depends
// on X and Y alone, not on the ticks. Smooth, it falls off from one peak at
// (PeakX, PeakY); rugged, ripples add a local optimum every few steps, all
// lower than that peak. Given CountIn, each object adds a line to that file
// as it starts, and the one that makes it StopAfter lines long sends SIGINT
// to the search that started its worker process, as Ctrl-C would.
public class Landscape {
    private int x, y;
    private int peakX = 13, peakY = 7;
    private String shape = "smooth";
    private String countIn = "";
    private int stopAfter;

    public void setX(int value) { x = value; }
    public void setY(int value) { y = value; }
    public void setPeakX(int value) { peakX = value; }
    public void setPeakY(int value) { peakY = value; }
    public void setShape(String value) { shape = value; }
    public void setCountIn(String value) { countIn = value; }
    public void setStopAfter(int value) { stopAfter = value; }

    public void init() throws Exception {
        if (countIn.isEmpty())
            return;
        // The objects of a worker start side by side; with -j 1 the
        // workers come one after the other.
        synchronized (Landscape.class) {
            countStart();
        }
    }

    private void countStart() throws Exception {
        Path count = Path.of(countIn);
        Files.write(count, "started\n".getBytes(StandardCharsets.US_ASCII),
            StandardOpenOption.CREATE, StandardOpenOption.APPEND);
        if (Files.readAllLines(count).size() == stopAfter) {
            long search = ProcessHandle.current().parent().orElseThrow().pid();
            new ProcessBuilder("sh", "-c", "kill -INT " + search).inheritIO().start().waitFor();
        }
    }
    public void deinit() {}
    public void addNewBar(double open, double high, double low, double close) {}
    public int processTick(double bid, double ask) { return 0; }

    public double getTesterCriterion() {
        double dx = x - peakX, dy = y - peakY;
        double smooth = 100 - (dx * dx + dy * dy) / 10;
        if (!shape.equals("rugged"))
            return smooth;
        return smooth + 5 * (Math.cos(2 * Math.PI * dx / 5) * Math.cos(2 * Math.PI * dy / 5) - 1);
    }
}
