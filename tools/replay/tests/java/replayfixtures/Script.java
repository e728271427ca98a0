package replayfixtures;

// Answers the ticks with the numbers of its Answers property in turn
// ("1,0,-1"), then 0; keeps every bar it was given in Bars, "o h l c;" each.
public class Script {
    private int[] answers = new int[0];
    private int ticks;
    private final StringBuilder bars = new StringBuilder();

    public void setAnswers(String value) {
        String[] parts = value.isEmpty() ? new String[0] : value.split(",");
        answers = new int[parts.length];
        for (int i = 0; i < parts.length; i++)
            answers[i] = Integer.parseInt(parts[i].trim());
    }

    public void init() {}
    public void deinit() {}

    public int processTick(double bid, double ask) {
        return ticks < answers.length ? answers[ticks++] : 0;
    }

    public void addNewBar(double open, double high, double low, double close) {
        bars.append(open).append(' ').append(high).append(' ').append(low).append(' ')
            .append(close).append(';');
    }

    public String getBars() { return bars.toString(); }
}
