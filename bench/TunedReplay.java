import java.io.BufferedReader;
import java.io.FileInputStream;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;

import korvane.samples.MovingAverageCross;

/**
 * The replay of korvane-replay written in plain Java, as an author who wants
 * it fast would: a BufferedReader, the times parsed by hand, the prices by
 * Double.parseDouble, and direct calls on the expert. What korvane-replay is
 * measured against: the same file of time,bid,ask ticks (times as
 * "2024.01.02 10:00:00" with or without ".mmm"), the same bars of the bids
 * (a bar closes when the first tick of a later one comes, before that tick),
 * the same answers.
 *
 * <pre>java -cp korvane.jar:korvane-samples.jar:tuned-replay.jar TunedReplay FILE [BAR_MINUTES]</pre>
 */
public final class TunedReplay {
    private TunedReplay() {}

    /** Ticks, bars, then how often the expert answered -1, 0, 1 and anything else. */
    public static long[] replay(String path, long barMillis) throws IOException {
        MovingAverageCross expert = new MovingAverageCross();
        expert.init();
        long ticks = 0, bars = 0, sells = 0, nones = 0, buys = 0, others = 0;
        boolean building = false;
        long start = 0;
        double open = 0, high = 0, low = 0, close = 0;
        try (BufferedReader in = new BufferedReader(
                 new InputStreamReader(new FileInputStream(path), StandardCharsets.ISO_8859_1),
                 1 << 16)) {
            in.readLine(); // the header
            for (String line; (line = in.readLine()) != null;) {
                if (line.isEmpty())
                    continue;
                int first = line.indexOf(',');
                int second = line.indexOf(',', first + 1);
                long time = time(line, first);
                double bid = Double.parseDouble(line.substring(first + 1, second));
                double ask = Double.parseDouble(line.substring(second + 1));
                long barStart = time - Math.floorMod(time, barMillis);
                if (building && barStart == start) {
                    high = Math.max(high, bid);
                    low = Math.min(low, bid);
                    close = bid;
                } else {
                    if (building) {
                        expert.addNewBar(open, high, low, close);
                        bars++;
                    }
                    building = true;
                    start = barStart;
                    open = high = low = close = bid;
                }
                int answer = expert.processTick(bid, ask);
                ticks++;
                if (answer == -1)
                    sells++;
                else if (answer == 0)
                    nones++;
                else if (answer == 1)
                    buys++;
                else
                    others++;
            }
        }
        return new long[] {ticks, bars, sells, nones, buys, others};
    }

    private static int digits(String text, int at, int count) {
        int value = 0;
        for (int i = at; i < at + count; i++)
            value = value * 10 + (text.charAt(i) - '0');
        return value;
    }

    /** "YYYY.MM.DD HH:MM:SS" and an optional ".mmm", in milliseconds since 1970. */
    private static long time(String line, int end) {
        int year = digits(line, 0, 4), month = digits(line, 5, 2), day = digits(line, 8, 2);
        long seconds = digits(line, 11, 2) * 3600L + digits(line, 14, 2) * 60L + digits(line, 17, 2);
        int millis = end >= 23 ? digits(line, 20, 3) : 0;
        return (daysFromCivil(year, month, day) * 86400L + seconds) * 1000L + millis;
    }

    private static long daysFromCivil(int year, int month, int day) {
        year -= month <= 2 ? 1 : 0;
        int era = (year >= 0 ? year : year - 399) / 400;
        int yearOfEra = year - era * 400;
        int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
        int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
        return era * 146097L + dayOfEra - 719468;
    }

    public static void main(String[] args) throws IOException {
        long minutes = args.length > 1 ? Long.parseLong(args[1]) : 1;
        long began = System.nanoTime();
        long[] tally = replay(args[0], minutes * 60000);
        double seconds = (System.nanoTime() - began) / 1e9;
        System.out.printf("ticks %d, bars %d, answers -1: %d, 0: %d, 1: %d, other: %d, %.3f s%n",
            tally[0], tally[1], tally[2], tally[3], tally[4], tally[5], seconds);
    }
}
