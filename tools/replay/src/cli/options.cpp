/*
 * Registers the command line's options with CLI11 and turns a few of the parsed values into what
 * the rest of the program uses. defineOptions calls the add... helpers, each of which binds
 * options to fields of one shared Options, so parsing writes straight into it and that object has
 * to outlive the parse. After parsing, dataPart turns the time texts into bounds, isWalkForward
 * and isSweep tell the kind of run, and terminalSettings and tableOptions pick out the fields that
 * one part needs. defineMergeOptions does the same registration for the merge subcommand, into a
 * MergeOptions of its own.
 */
#include "options.h"

#include <limits>
#include <map>
#include <tuple>

namespace {

// Adds the --int/--double/--string/--bool options to `app`, collecting
// their values in the order given.
void addPropertyOptions(CLI::App& app, Options& options)
{
    // One row of the table below: the flag as typed, the type its values are stored with, and its
    // help.
    struct Flag {
        const char* name;
        PropertyType type;
        const char* help;
    };
    // A new property type needs a row here for setting it; --get takes its type names from
    // parsePropertyType instead.
    static const Flag flags[] = {
        { "--int", PropertyType::integer,
            "Sets an int property before init, e.g. --int FastPeriod=5" },
        { "--double", PropertyType::real, "Sets a double property, e.g. --double Lots=0.1" },
        { "--string", PropertyType::text,
            "Sets a String property (UTF-8), e.g. --string Symbol=EURUSD" },
        { "--bool", PropertyType::boolean,
            "Sets a boolean property (true/false), e.g. --bool Active=true" },
    };
    // Each occurrence takes one value (allow_extra_args(false)). A vector option would otherwise
    // go on taking arguments, so in "--int FastPeriod=5 CLASS FILE" it would swallow CLASS and
    // FILE too.
    for (const Flag& flag : flags) {
        // Copied into the callback by value, because the callback runs during parsing, long after
        // this loop has ended.
        const PropertyType type = flag.type;
        // Run at each occurrence, with its value, so that the order given is kept.
        app.add_option_function<std::vector<std::string>>(
               flag.name,
               [&options, type](const std::vector<std::string>& values) {
                   // The four flags append to the same list, so "--int A=1 --string B=x --int C=2"
                   // is kept as A, B, C and not grouped by type. A name given twice is kept twice.
                   for (const std::string& value : values) {
                       // The first '=' splits, so a value may hold more of them: "Comment=a=b"
                       // gives the name "Comment" and the value "a=b". The check below has already
                       // refused a text without one, so the position is valid here.
                       const size_t equals = value.find('=');
                       options.properties.push_back(
                           { type, value.substr(0, equals), value.substr(equals + 1) });
                   }
               },
               flag.help)
            ->type_name("NAME=VALUE")
            ->check([](const std::string& value) {
                // CLI11 takes an empty string as "valid" and any other as the error. An '=' at
                // position 0 means an empty name and is refused; an empty value, as in "Symbol=",
                // passes.
                return value.find('=') == 0 || value.find('=') == std::string::npos
                    ? std::string("expected NAME=VALUE")
                    : std::string();
            })
            ->allow_extra_args(false)
            ->trigger_on_parse();
    }
    // Without trigger_on_parse the callback gets the values of all the occurrences together once
    // parsing is done, which still keeps the order among the --get options themselves.
    app.add_option_function<std::vector<std::string>>(
           "--get",
           [&options](const std::vector<std::string>& values) {
               // Type and name are split at the first colon, so a name may hold further colons.
               // The third field of a read starts empty.
               for (const std::string& value : values) {
                   const size_t colon = value.find(':');
                   PropertyType type;
                   // The check has already refused unknown types; the condition keeps `type`,
                   // which starts uninitialised, from being used unless parsePropertyType has
                   // accepted the text.
                   if (parsePropertyType(value.substr(0, colon), type))
                       options.reads.push_back({ type, value.substr(colon + 1), "" });
               }
           },
           "Reads a property back at the end into the summary, e.g. --get int:Trades "
           "(int, double, string or bool)")
        ->type_name("TYPE:NAME")
        ->allow_extra_args(false)
        ->check([](const std::string& value) {
            // Refuses a missing colon, an unknown type and an empty name, so a mistyped --get
            // stops the run at parsing instead of at the end of a replay.
            const size_t colon = value.find(':');
            PropertyType type;
            // The colon is tested first, so the type is parsed only when there is a prefix to cut
            // out.
            const bool known = colon != std::string::npos
                && parsePropertyType(std::string_view(value).substr(0, colon), type);
            // There must be a character after the colon: "int:" has its colon at 3 and size 4, and
            // 4 < 4 fails, while "int:Trades" gives 4 < 10 and passes.
            return known && colon + 1 < value.size() ? std::string()
                                                     : std::string("expected TYPE:NAME");
        });
}

// What an account pays beside the spread and commission: the margin its
// positions tie up, and the swaps of the nights they are held.
void addCostOptions(CLI::App& app, TradeSettings& trading, CLI::Option* trade)
{
    // By the formula in the help, 0.1 lots of 100000 units opened at 1.10 with a leverage of 100
    // tie up 110 of margin. The leverage is a divisor, so zero is refused. needs(trade) makes
    // CLI11 refuse the option when --trade isn't given.
    app.add_option("--leverage", trading.leverage,
           "The account's leverage: a position ties up lots x contract size x open price / "
           "leverage of margin, e.g. --leverage 100")
        ->check(CLI::PositiveNumber)
        ->capture_default_str()
        ->needs(trade);
    // Zero is allowed here, unlike the leverage. With 110 of margin and a level of 50, the
    // position is closed once the equity is 55 or less.
    app.add_option("--stop-out", trading.stopOutPercent,
           "The margin level (equity / margin x 100) at or below which the position is closed, "
           "e.g. --stop-out 50")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str()
        ->needs(trade);
    // The field says whether margin applies, the reverse of the flag, so a callback clears it;
    // binding the flag to the field directly would set it to true.
    app.add_flag_callback(
           "--no-margin", [&trading] { trading.margin = false; },
           "An account without limit: no order is refused and none stopped out")
        ->needs(trade);
    // Neither swap has a range check, since both signs mean something: a charge or a payment.
    app.add_option("--swap-long", trading.swapLong,
           "Points per lot charged (negative) or paid for each night a long position is held, "
           "e.g. --swap-long -6.5")
        ->capture_default_str()
        ->needs(trade);
    app.add_option("--swap-short", trading.swapShort,
           "The same for a short position, e.g. --swap-short 1.2")
        ->capture_default_str()
        ->needs(trade);
    // Days count from Sunday as 0. The transformer replaces a name, in upper or lower case, by its
    // number before it is stored; a number from 0 to 6 passes as it is, and anything else is
    // refused.
    static const std::map<std::string, int> days
        = { { "Sunday", 0 }, { "Monday", 1 }, { "Tuesday", 2 }, { "Wednesday", 3 },
              { "Thursday", 4 }, { "Friday", 5 }, { "Saturday", 6 } };
    app.add_option("--swap-triple-day", trading.swapTripleDay,
           "The day whose night is charged three swaps, for the weekend, e.g. --swap-triple-day "
           "Friday; Wednesday by default")
        ->transform(CLI::CheckedTransformer(days, CLI::ignore_case))
        ->needs(trade);
}

// The strategy tester's options: orders, sizes, money and its outputs.
void addTradeOptions(CLI::App& app, Options& options)
{
    // The returned pointer is kept so that the options below can name --trade in needs(): giving
    // one of them without it is an error instead of being silently ignored.
    CLI::Option* trade = app.add_flag("--trade", options.trade,
        "Turns the answers into market orders (above 0 buy, below 0 sell, one position at a "
        "time) and adds the tester's report to the summary");
    // A reference into `options`, not a copy: the options below store the addresses of its fields,
    // which are written after this function has returned.
    TradeSettings& trading = options.trading;
    // capture_default_str puts the value the field holds at this moment into the help, so defaults
    // have to be set before the options are defined.
    app.add_option("--lots", trading.lots, "The size of each order in lots, e.g. --lots 0.1")
        ->check(CLI::PositiveNumber)
        ->capture_default_str()
        ->needs(trade);
    app.add_option("--contract-size", trading.contractSize,
           "The units of the base currency in a lot, e.g. --contract-size 100000")
        ->check(CLI::PositiveNumber)
        ->capture_default_str()
        ->needs(trade);
    app.add_option("--deposit", trading.deposit,
           "The balance at the start, in the quote currency, e.g. --deposit 10000")
        ->check(CLI::PositiveNumber)
        ->capture_default_str()
        ->needs(trade);
    // At 7 a lot, a trade of 0.1 lots costs 0.70 in all, not 0.70 at the open and again at the
    // close. Zero means no commission.
    app.add_option("--commission", trading.commission,
           "Per lot and trade, charged once for the round trip when the trade closes, e.g. "
           "--commission 7")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str()
        ->needs(trade);
    // A label only: giving it converts no amounts.
    app.add_option("--currency", options.currency,
           "Names the account's currency on the chart's money axis; the money is in the "
           "symbol's quote currency, e.g. --currency USD")
        ->needs(trade);
    app.add_option("--trades", options.tradesFile,
           "Writes one CSV row per trade (open time, close time, side, lots, open price, close "
           "price, swap, profit, balance after, note), e.g. --trades trades.csv")
        ->needs(trade);
    // Takes the same --trade pointer, so the costs are refused without --trade just as the options
    // above are.
    addCostOptions(app, trading, trade);
}

// The part of the data replayed, and the history before it.
void addPartOptions(CLI::App& app, Options& options)
{
    // Kept as text, as --to is. CLI11 doesn't check the format; dataPart parses both and reports a
    // bad one.
    app.add_option("--from", options.from,
        "Replays the rows from this time on (the file's own clock), e.g. --from 2024.03.01 or "
        "--from \"2024.03.01 12:00\"; the rows before it make the expert's history (see "
        "--warmup-bars)");
    // The end is exclusive: --to 2024.04.01 leaves out a row stamped exactly 00:00 of that day, so
    // a following run with --from 2024.04.01 neither repeats nor misses it.
    app.add_option("--to", options.to,
        "Replays the rows before this time, e.g. --to 2024.04.01; with --trade the position "
        "still open is closed at the last tick before it");
    // An upper limit, since the rows before --from may make fewer bars. Zero is accepted and asks
    // for no history.
    app.add_option("--warmup-bars", options.warmupBars,
           "With --from, the bars of the rows before it that the expert gets through addNewBar "
           "before its first tick, at most, as the terminal hands an expert its history, e.g. "
           "--warmup-bars 200; a sweep's combinations get none; in a walk-forward, each "
           "out-of-sample part's expert gets these of its in-sample part")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
}

// A walk-forward and the Monte Carlo of the trades.
void addWalkOptions(CLI::App& app, Options& options)
{
    const char* const group = "Walk-forward and robustness";
    // Only stored as text here; nothing in this definition checks that it reads as IN:OUT. The
    // pointer is kept for the options that make sense only in a walk-forward.
    CLI::Option* walk
        = app.add_option("--walk-forward", options.walkForward,
                 "Chooses the best combination of the --sweep grid by --rank on each in-sample "
                 "part "
                 "and runs it on the out-of-sample part after it: IN:OUT in days, weeks or months, "
                 "e.g. --walk-forward 6m:1m or 180d:30d or 26w:4w; the windows step by OUT and "
                 "their "
                 "edges fall at 00:00 of the data's clock")
              ->type_name("IN:OUT")
              ->group(group);
    app.add_flag("--anchored", options.anchored,
           "Starts every in-sample part at the data's start instead of rolling it on")
        ->needs(walk)
        ->group(group);
    // Repeat the option for each shard's file. Limiting it to one value per occurrence keeps the
    // class and the data files that may follow from being read as results.
    app.add_option("--in-sample-results", options.inSampleResults,
           "Stitches a walk-forward that ran as shards (--shard K/N with --results): the "
           "shards' results instead of running the in-sample sweeps, e.g. --in-sample-results "
           "shards/1.json --in-sample-results shards/2.json")
        ->allow_extra_args(false)
        ->needs(walk)
        ->group(group);
    app.add_flag("--rank-neighbourhood", options.rankNeighbourhood,
           "Ranks a sweep by the --rank column averaged over each combination and its "
           "neighbours on the grid (one step in one swept input), the table's neighbourhood "
           "column, so that a lone spike among losing neighbours isn't the best")
        ->group(group);
    // get_option throws when the name isn't defined yet, so addTradeOptions must have run on the
    // same `app` before this function.
    app.add_option("--monte-carlo", options.monteCarlo,
           "With --trade, N reorderings of the trades (shuffled) and N resamplings (drawn with "
           "replacement): percentiles of the final balance and the maximal drawdown, and the "
           "probability of ruin, e.g. --monte-carlo 1000; with --chart FILE.svg a histogram of "
           "the drawdowns in FILE-drawdowns.svg")
        ->check(CLI::PositiveNumber)
        ->needs(app.get_option("--trade"))
        ->group(group);
    // One seed for whatever draws: the Monte Carlo and the search (--optimize).
    app.add_option("--seed", options.seed,
           "Seeds the Monte Carlo and the search (--optimize): the same seed gives the same "
           "figures and the same search, in one process or in waves, e.g. --seed 7")
        ->capture_default_str()
        ->group(group);
    app.add_option("--ruin", options.ruin,
           "The balance below which the Monte Carlo counts a sample ruined; half the deposit by "
           "default, e.g. --ruin 8000")
        ->check(CLI::PositiveNumber)
        ->group(group);
}

// The options of a sweep: the swept inputs, shards, processes, results.
void addSweepOptions(CLI::App& app, Options& options)
{
    const char* const group = "Sweeps";
    // The texts are stored as given, one per swept input and in the order given, and are expanded
    // elsewhere. FIRST:LAST includes both ends: 3:12 is ten values and 10:40:5 is seven, so the
    // example's grid has 70 combinations.
    app.add_option("--sweep", options.sweeps,
           "Runs every combination of the swept inputs (on top of --int and the others): "
           "TYPE:NAME=FIRST:LAST[:STEP] for int and double, TYPE:NAME=A,B,C for any type, "
           "e.g. --sweep int:FastPeriod=3:12 --sweep int:SlowPeriod=10:40:5")
        ->type_name("TYPE:NAME=VALUES")
        ->allow_extra_args(false)
        ->group(group);
    // The K/N text isn't checked at this point. Giving it is enough for isSweep to be true.
    app.add_option("--shard", options.shard,
           "Runs only the K-th of N equal slices of the grid, e.g. --shard 3/8; "
           "'korvane-replay merge' joins the slices' --results")
        ->type_name("K/N")
        ->group(group);
    app.add_option("-j,--jobs", options.jobs,
           "Processes at once, each with one JVM running up to ten combinations on threads of "
           "their own; one per core by default, e.g. -j 4")
        ->check(CLI::PositiveNumber)
        ->group(group);
    app.add_option("--results", options.resultsFile,
           "Writes the table, one row per combination, as CSV, e.g. --results sweep.csv")
        ->group(group);
    // The column name can't be checked while parsing, since the columns depend on the run, among
    // them those that --get adds.
    app.add_option("--rank", options.rank,
           "Orders the table by a column, best first, descending unless :asc, e.g. --rank "
           "netProfit or --rank drawdown:asc; netProfit with --trade by default")
        ->group(group);
    app.add_option("--emit-slurm", options.emitSlurm,
           "Writes an sbatch script that runs the sweep as a Slurm job array, one shard a task, "
           "and merges the shards into --results, instead of running it, e.g. --emit-slurm "
           "sweep.sbatch")
        ->group(group);
    app.add_option("--tasks", options.slurmTasks,
           "The array's size for --emit-slurm; one task per ten combinations by default")
        ->check(CLI::PositiveNumber)
        ->group(group);
    // A missing file is refused during parsing, before any run starts. The shard slices this list
    // instead of the whole grid.
    app.add_option("--combinations", options.combinationsFile,
           "Runs only the combinations listed in a file (a search's batch, as optimize-step "
           "writes it), sliced by --shard, e.g. --combinations batch.csv")
        ->check(CLI::ExistingFile)
        ->group(group);
    // An empty group name hides an option from the help while it still parses. A set worker range
    // also makes isSweep true; the combination range on the next line doesn't by itself.
    app.add_option("--sweep-worker", options.workerRange)->group("");
    app.add_option("--sweep-range", options.combinationRange)->group("");
}

// A search over the sweep's grid that runs part of it.
void addSearchOptions(CLI::App& app, Options& options)
{
    const char* const group = "Searches";
    // The names are matched exactly, so "Genetic" is refused. "grid" is also what isSweep compares
    // with to tell that no search was asked for; renaming it means changing both places.
    app.add_option("--optimize", options.optimize,
           "Searches the --sweep grid for the best --rank instead of running all of it: "
           "genetic (the terminal's kind), de (differential evolution) or cmaes, each asking "
           "only for combinations never run; grid runs every one, e.g. --optimize genetic")
        ->check(CLI::IsMember({ "grid", "genetic", "de", "cmaes" }))
        ->capture_default_str()
        ->group(group);
    // This limit and --patience can be given together; neither excludes the other here.
    app.add_option("--max-evaluations", options.maxEvaluations,
           "Ends the search after that many combinations, e.g. --max-evaluations 500")
        ->check(CLI::PositiveNumber)
        ->group(group);
    app.add_option("--patience", options.patience,
           "Ends the search when that many generations in a row find nothing better, e.g. "
           "--patience 10")
        ->check(CLI::PositiveNumber)
        ->group(group);
    app.add_option("--population", options.population,
           "The search's population; the method's own by default (20, CMA-ES 10 + 2 a swept "
           "input), e.g. --population 40")
        ->check(CLI::PositiveNumber)
        ->group(group);
    app.add_option("--state", options.stateFile,
           "With --emit-slurm, the state file of a search run in waves of Slurm jobs, e.g. "
           "--state search.json")
        ->group(group);
}

} // namespace

// Turns --from and --to into the half-open range from <= time < to. Returns false with a message
// in `error` when a text can't be read or the range is empty; `from` and `to` may have been
// changed by then, so they are of use only when it returns true.
bool dataPart(const RunOptions& options, Millis& from, Millis& to, std::string& error)
{
    // The widest range comes first, so an option left empty puts no bound on its side.
    from = std::numeric_limits<Millis>::min();
    to = std::numeric_limits<Millis>::max();
    // Both options go through the same check by way of pointers to their text and their result.
    // --from comes first, so when both are bad the message names --from.
    for (const auto& [text, time, name] :
        { std::tuple(&options.from, &from, "--from"), std::tuple(&options.to, &to, "--to") })
        if (!text->empty() && !parseTime(*text, *time)) {
            error = std::string(name)
                + " expects a time such as 2024.03.01 or \"2024.03.01 "
                  "12:00\"; found \""
                + *text + "\"";
            // Stops at the first bad text, so `error` holds one message and isn't overwritten by
            // the second.
            return false;
        }
    // Equal times are refused too: as `to` is exclusive, --from 2024.03.01 --to 2024.03.01 would
    // hold no row. With one of them left out, the other is compared with the extreme value set
    // above.
    if (to <= from) {
        error = "--to " + options.to + " is not after --from " + options.from;
        return false;
    }
    return true;
}

// Separate from isSweep, and both can be true at once, since a walk-forward takes its grid from
// --sweep. A caller has to ask this first if a walk-forward is to be handled differently from a
// plain sweep.
bool isWalkForward(const Options& options)
{
    return !options.walkForward.empty();
}

// True when an option that has a meaning only for a table of combinations is given, even without
// --sweep: --rank or --results alone is enough. That way such an option leads to the sweep's path,
// where its absence of a grid can be noticed, and isn't dropped in a single replay. --jobs and
// --tasks alone don't count.
bool isSweep(const Options& options)
{
    return !options.sweeps.empty() || !options.workerRange.empty() || !options.shard.empty()
        || !options.combinationsFile.empty() || options.optimize != "grid"
        || options.rankNeighbourhood || !options.resultsFile.empty() || !options.rank.empty()
        || !options.emitSlurm.empty();
}

// Every option, with its help and an example, in one place.
void defineOptions(CLI::App& app, Options& options)
{
    // CLI11 prints this text after the options. The exit statuses in it are a promise to scripts,
    // but only text here: a change to the statuses elsewhere has to be repeated in it.
    app.footer(
        "Examples, from the repository's root after scripts/replay-sample.sh:\n"
        "  PATH=$PWD/build/tools/replay:$PATH\n"
        "  korvane-replay --classpath build/java/korvane-samples.jar \\\n"
        "    --int FastPeriod=5 --int SlowPeriod=20 --timeframe M1 --chart build/run.svg \\\n"
        "    korvane/samples/MovingAverageCross examples/eurusd-ticks.csv\n"
        "  korvane-ticks 100000 --seed 7 | korvane-replay --json \\\n"
        "    --classpath build/java/korvane-samples.jar korvane/samples/MovingAverageCross -\n"
        "  korvane-replay --classpath build/java/korvane-samples.jar --trade \\\n"
        "    --sweep int:FastPeriod=3:12 --sweep int:SlowPeriod=15:45:5 \\\n"
        "    --results build/sweep.csv --chart build/sweep.svg \\\n"
        "    korvane/samples/MovingAverageCross examples/EURUSD60.hst\n\n"
        "korvane.jar, the experts' API, is put on the class path when --classpath lacks it.\n\n"
        "Exit status: 0 done, 1 a bad option or value (before any JVM starts) or an output "
        "that can't be written, 2 bad input, 3 the library, JVM or class failed (in a sweep: "
        "every combination failed), 4 the library reported failed calls during the replay (in "
        "a sweep: some combinations failed), 130 stopped by a signal. With --json a failed run "
        "prints {\"error\": MESSAGE, \"status\": N}.");
    // Not marked required(), because the parser would then refuse "merge", which has no class;
    // that CLASS and FILE are there must be checked after parsing. Positionals are filled in the
    // order they are defined, so this has to stay before FILE.
    app.add_option("CLASS", options.className,
        "The expert's class, e.g. korvane/samples/MovingAverageCross (or with dots); "
        "required, and so is FILE, but for merge");
    // Takes the remaining positional arguments in order, which is the order of the replay. There
    // is no ExistingFile check, as "-" stands for standard input and names no file.
    app.add_option("FILE", options.files,
        "Tick files (time,bid,ask), bar files (date,time,open,high,low,close,volume) or the "
        "terminal's history files (.hst), replayed one after the other, e.g. "
        "examples/eurusd-ticks.csv; \"-\" for standard input, and pipes and FIFOs too "
        "(CSV only)");
    app.add_option("--classpath", options.classpath,
        "The expert's classes, ':'-separated, e.g. --classpath build/java/korvane-samples.jar");
    app.add_option("--library", options.library,
           "The korvane library to load, e.g. --library "
           "build/libkorvane.so")
        ->capture_default_str();
    app.add_option("--terminal-dir", options.terminalDir,
        "The terminal folder to run in (its experts/files gets the log), e.g. --terminal-dir "
        "/tmp/term; by default a fresh temporary one, removed at the end unless the run failed");
    app.add_flag("--keep", options.keep,
        "Keeps the temporary terminal folder, with the library's log, after a run that went well");
    // Checked while parsing, so a wrong path ends with status 1 before a JVM is started.
    app.add_option("--properties", options.propertiesFile,
           "A korvane.properties to use instead of one written for the JDK found through "
           "JAVA_HOME or the java on the PATH, e.g. --properties my.properties")
        ->check(CLI::ExistingFile);
    app.add_option("--jvm-option", options.jvmOptions,
           "Adds an option for the JVM, e.g. --jvm-option=-Xcheck:jni (with \"=\" since it starts "
           "with \"-\")")
        ->allow_extra_args(false);
    app.add_option("--format", options.format,
        "The columns, when detecting them is not enough, e.g. --format time,ask,bid,volume "
        "(names: time, date, bid, ask, open, high, low, close; others are ignored)");
    addSourceOptions(app, options.sources);
    // No default is captured for the help, because it depends on the input: M1 or the history
    // file's own period.
    app.add_option("--timeframe", options.timeframe,
           "The bars built from the ticks, e.g. --timeframe H1; M1 by default, or a history "
           "file's own period")
        ->check(CLI::IsMember(timeframeNames()));
    // "ticks" isn't among the accepted values, since it follows from the input being a tick file
    // and isn't chosen.
    app.add_option("--model", options.model,
           "The ticks made of each bar of a bar file: open (one at its open) or ohlc (the open, "
           "the high and the low, the nearer to the open first, then the close), e.g. --model "
           "ohlc; a tick file is replayed as its own ticks (the model \"ticks\"), and ohlc over "
           "one is refused")
        ->check(CLI::IsMember({ "open", "ohlc" }))
        ->capture_default_str();
    // Zero passes the check, for a replay without a spread. No default is shown, since leaving the
    // option out means each record's own spread.
    app.add_option("--spread", options.spreadPoints,
           "The spread in points of every history record, instead of each record's own (version "
           "401) or none (version 400), as the terminal's tester's spread field, e.g. --spread 12")
        ->check(CLI::NonNegativeNumber);
    addPropertyOptions(app, options);
    app.add_flag("--json", options.json, "Prints the summary as one JSON object");
    app.add_option("--out", options.outFile,
        "Writes each tick's answer as time,bid,ask,answer rows, e.g. --out answers.csv");
    app.add_option("--chart", options.chartFile,
        "Draws the price with a mark at each non-zero answer, e.g. --chart run.svg; with "
        "--trade the price with each trade's entry and exit above the equity and the balance; "
        "in a sweep, a heat map of the ranking column over the first two swept inputs");
    app.add_option("--report", options.reportFile,
        "Writes the report as one HTML page to open in a browser, e.g. --report report.html: "
        "with --trade the settings, the results, the chart and the trades; of a sweep the "
        "table of combinations, sortable by any column, and the heat map");
    app.add_flag("--skip-bad-lines", options.skipBadLines,
        "Skips and counts lines that can't be read instead of stopping at the first");
    // Stored as the reverse of the setting it controls; terminalSettings turns it round.
    app.add_flag("--no-method-cache", options.lookUpEveryCall,
        "Looks the expert's methods up on every call, as a terminal does without cacheMethods=1 "
        "in its korvane.properties (slower; the same answers)");
    // Has to come before addWalkOptions, which looks up --trade by name.
    addTradeOptions(app, options);
    addPartOptions(app, options);
    addSweepOptions(app, options);
    addSearchOptions(app, options);
    addWalkOptions(app, options);
}

// The values are matched by position, so their order must follow TerminalSettings. The last one is
// negated: the method cache is on unless --no-method-cache was given.
TerminalSettings terminalSettings(const RunOptions& options)
{
    return { options.terminalDir, options.propertiesFile, options.classpath, options.jvmOptions,
        !options.lookUpEveryCall };
}

// Picks out what the ranked table needs. Matched by position as well, and the three paths for
// results, chart and report stand side by side, so two of them swapped could compile and write to
// the wrong files.
TableOptions tableOptions(const Options& options)
{
    return { options.rank, options.resultsFile, options.chartFile, options.reportFile, options.json,
        options.rankNeighbourhood };
}

// Fills options.table directly, where a sweep goes through tableOptions. An option for the table
// that both commands should have must be added here and in defineOptions.
void defineMergeOptions(CLI::App& merge, MergeOptions& options)
{
    merge.description("Joins the --results of a sweep's shards into the table of the whole "
                      "sweep, ranked, as one run of it would give.");
    // A missing shard is a problem of the input (status 2), found when read.
    merge.add_option("FILE", options.files, "The shards' results, e.g. shards/*.csv")->required();
    // Left out, it stays as MergeOptions has it; the parser doesn't ask for a column.
    merge.add_option("--rank", options.table.rank,
        "Orders the table by a column, best first, descending unless :asc, e.g. --rank "
        "netProfit");
    merge.add_option("--results", options.table.resultsFile,
        "Writes the merged table as CSV, e.g. --results sweep.csv");
    merge.add_flag("--json", options.table.json, "Prints the table as one JSON object");
    merge.add_option("--chart", options.table.chartFile,
        "Draws a heat map of the ranking column over the first two swept inputs, e.g. --chart "
        "heat.svg");
    merge.add_flag("--rank-neighbourhood", options.table.rankNeighbourhood,
        "Ranks by the --rank column averaged over each combination and its neighbours on the "
        "grid, the table's neighbourhood column");
    merge.add_option("--report", options.table.reportFile,
        "Writes the merged table and its heat map as one HTML page, the table sortable by any "
        "column, e.g. --report sweep.html");
    // The path is what mergeIntoState takes as its first argument, with the rest of these options
    // as its second. FILE is still required: it names the shards' results to join.
    merge.add_option("--state", options.stateFile,
        "Joins the results of a search's batch (its shards') into the search's state instead, "
        "e.g. --state search.json; --results then writes every combination evaluated so far");
    merge.add_option("--title", options.title,
        "Names the heat map's sweep as the sweep itself does (\"CLASS over FILES\"), e.g. "
        "--title \"MovingAverageCross over ticks.csv\"");
}
