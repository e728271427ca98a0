package replayfixtures;

// Answers the ticks with the numbers of its Answers property in turn
// ("1,0,-1"), then 0; keeps every bar it was given in Bars, "o h l c;" each.
// On tick StopAt it asks its own process to stop (SIGINT) and answers 0.3 s
// later, or, with Hang, never.
public class Script {
    private int[] answers = new int[0];
    private int ticks;
    private int stopAt;
    private boolean hang;
    private final StringBuilder bars = new StringBuilder();

    public void setAnswers(String value) {
        String[] parts = value.isEmpty() ? new String[0] : value.split(",");
        answers = new int[parts.length];
        for (int i = 0; i < parts.length; i++)
            answers[i] = Integer.parseInt(parts[i].trim());
    }

    public void setStopAt(int value) { stopAt = value; }
    public void setHang(boolean value) { hang = value; }

    public void init() {}
    public void deinit() {}

    public int processTick(double bid, double ask) throws Exception {
        int answer = ticks < answers.length ? answers[ticks] : 0;
        if (++ticks == stopAt) {
            String pid = Long.toString(ProcessHandle.current().pid());
            // The shell's own kill: no procps needed.
            new ProcessBuilder("sh", "-c", "kill -INT " + pid).inheritIO().start().waitFor();
            Thread.sleep(hang ? Long.MAX_VALUE : 300);
        }
        return answer;
    }

    public void addNewBar(double open, double high, double low, double close) {
        bars.append(open).append(' ').append(high).append(' ').append(low).append(' ')
            .append(close).append(';');
    }

    public String getBars() { return bars.toString(); }
}
