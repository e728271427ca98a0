package generations;

class Helper {
    static String text() { return "helper of version 2"; }
}
