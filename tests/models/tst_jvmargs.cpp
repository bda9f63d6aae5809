/*
 * Data-driven Qt tests for JvmArgs, which splits a line of JVM options into words the way a POSIX
 * shell would and then checks them against a refusal list. parse_data builds each row from one of
 * three lambdas: accepted text with its words, a text whose quoting or escaping is broken, or a
 * text holding a refused argument. parse compares JvmArgs::parse's problem, refused word and
 * arguments with the row. For refused rows it also checks that split alone still returns the
 * refused word. A second table checks that isRefused, isMemoryArgument and describe agree on
 * whether a refused argument concerns memory or the classpath.
 */
#include "models/JvmArgs.h"
#include "support/TestMain.h"

using orv::models::JvmArgs;
using Problem = orv::models::JvmArgs::Problem;

// QTest data columns and QFETCH carry values through QVariant, so Problem must be declared as a
// metatype before addColumn<Problem> can use it.
Q_DECLARE_METATYPE(Problem)

namespace {

// Converts parser output to a QStringList so QCOMPARE can print both sides on a mismatch; word
// order is kept, so a reordering fails the comparison.
QStringList qtList(const std::vector<std::string>& words) {
    QStringList list;
    for (const auto& word : words)
        list << QString::fromStdString(word);
    return list;
}

} // namespace

class JvmArgsTest : public QObject {
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void memoryArgumentsAreToldApart_data();
    void memoryArgumentsAreToldApart();
};

// `words` is what a POSIX shell would pass for the same text; for a problem it is unused.
void JvmArgsTest::parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<Problem>("problem");
    QTest::addColumn<QString>("refused");

    // Each lambda fills all four columns. An accepted row expects no refused word, and the other
    // two expect no words because parse does not compare arguments for them.
    const auto ok = [](const char* name, const QString& text, const QStringList& words) {
        QTest::newRow(name) << text << words << Problem::None << QString();
    };
    const auto refused = [](const char* name, const QString& text, const QString& argument) {
        QTest::newRow(name) << text << QStringList{} << Problem::Refused << argument;
    };
    const auto broken = [](const char* name, const QString& text, Problem problem) {
        QTest::newRow(name) << text << QStringList{} << problem << QString();
    };

    ok("empty", "", {});
    ok("blanks only", " \t \n ", {});
    ok("blanks between", "  -XX:+UseG1GC\t -Dfile.encoding=UTF-8  ",
       {"-XX:+UseG1GC", "-Dfile.encoding=UTF-8"});
    // Inside single quotes the backslash, the dollar sign and double quotes stay literal; only the
    // enclosing quotes are removed.
    ok("single quotes keep everything", R"(-Dname='a b "c" \d $e')", {R"(-Dname=a b "c" \d $e)"});
    ok("double quotes", R"(-Dname="a b 'c'")", {"-Dname=a b 'c'"});
    // Inside double quotes a backslash escapes only a quote, a backslash, a dollar sign or a
    // backtick; before any other character, as in \x, it stays in the word.
    ok("escapes inside double quotes", R"("a\"b\\c\$d\`e\x")", {R"(a"b\c$d`e\x)"});
    ok("backslash outside quotes", R"(a\ b\\c\'d)", {R"(a b\c'd)"});
    // A backslash followed by a newline disappears entirely, so the two options join into one
    // word.
    ok("line continuation", "-Da=1\\\n-Db=2", {"-Da=1-Db=2"});
    // Quoted empty strings still count as words, unlike plain blanks, which yield none.
    ok("empty quotes are a word", R"(-Da '' "")", {"-Da", "", ""});
    ok("quotes join a word", R"(-D"a b"'c d'e)", {"-Da bc de"});
    ok("cyrillic", "-Dплеер=Стив", {"-Dплеер=Стив"});
    ok("stack size is no memory flag", "-Xss2M -XX:+UseZGC -XX:MaxGCPauseMillis=50",
       {"-Xss2M", "-XX:+UseZGC", "-XX:MaxGCPauseMillis=50"});
    // Refusal looks at whole arguments, so -cp appearing inside a property value is accepted.
    ok("classpath-like text in a value", "-Dinfo=-cp", {"-Dinfo=-cp"});

    broken("unterminated single quote", "-Da='b", Problem::UnterminatedQuote);
    // The backslash escapes the closing quote, so the double-quoted string never ends.
    broken("unterminated double quote", R"(-Da="b\")", Problem::UnterminatedQuote);
    broken("trailing backslash", "-Da=b\\", Problem::TrailingBackslash);

    refused("max heap", "-XX:+UseG1GC -Xmx8G", "-Xmx8G");
    refused("initial heap", "-Xms1024m", "-Xms1024m");
    // Refusal is judged after unquoting, so quoting a refused flag does not get it past the check.
    refused("quoted max heap", "'-Xmx2G'", "-Xmx2G");
    refused("max RAM percentage", "-XX:MaxRAMPercentage=75", "-XX:MaxRAMPercentage=75");
    refused("max RAM", "-XX:MaxRAM=4g", "-XX:MaxRAM=4g");
    refused("initial RAM percentage", "-XX:InitialRAMPercentage=20", "-XX:InitialRAMPercentage=20");
    refused("max heap size", "-XX:MaxHeapSize=4g", "-XX:MaxHeapSize=4g");
    refused("initial heap size", "-XX:InitialHeapSize=1g", "-XX:InitialHeapSize=1g");
    refused("min heap size", "-XX:MinHeapSize=1g", "-XX:MinHeapSize=1g");
    // For -cp the refused word is the flag alone, not the path that follows it.
    refused("-cp", "-cp /tmp/evil.jar", "-cp");
    refused("-classpath", "-classpath x", "-classpath");
    refused("--class-path", "--class-path x", "--class-path");
    refused("--class-path=", "--class-path=x.jar", "--class-path=x.jar");
    refused("-jar", "-jar other.jar", "-jar");
    refused("class path property", "-Djava.class.path=x.jar", "-Djava.class.path=x.jar");
    // When several arguments are refused, only the first one is reported.
    refused("first of two", "-Xms1g -Xmx2g", "-Xms1g");
}

void JvmArgsTest::parse() {
    QFETCH(QString, text);
    QFETCH(QStringList, words);
    QFETCH(Problem, problem);
    QFETCH(QString, refused);

    // parse splits and checks the text in one call; for broken rows the refused word stays empty.
    const JvmArgs::Parsed parsed = JvmArgs::parse(text.toStdString());
    QCOMPARE(parsed.problem, problem);
    QCOMPARE(QString::fromStdString(parsed.refused), refused);
    // Arguments are compared only for accepted rows; the other rows have no expected words.
    if (problem == Problem::None)
        QCOMPARE(qtList(parsed.arguments), words);
    // Splitting alone refuses nothing: the refused text still splits.
    if (problem == Problem::Refused) {
        const JvmArgs::Parsed split = JvmArgs::split(text.toStdString());
        QVERIFY(split.ok());
        QVERIFY(qtList(split.arguments).contains(refused));
    }
}

void JvmArgsTest::memoryArgumentsAreToldApart_data() {
    QTest::addColumn<QString>("argument");
    QTest::addColumn<bool>("memory");
    QTest::newRow("-Xmx") << "-Xmx4G" << true;
    QTest::newRow("-Xms") << "-Xms512m" << true;
    QTest::newRow("MaxRAMPercentage") << "-XX:MaxRAMPercentage=75" << true;
    QTest::newRow("-cp") << "-cp" << false;
    QTest::newRow("class path property") << "-Djava.class.path=x.jar" << false;
    QTest::newRow("-jar") << "-jar" << false;
}

// The refusal names the right reason: a memory flag is the memory settings' business, the rest
// the launcher's.
void JvmArgsTest::memoryArgumentsAreToldApart() {
    QFETCH(QString, argument);
    QFETCH(bool, memory);
    // Every row is refused, whichever kind it is, so isMemoryArgument only decides how the refusal
    // is explained.
    QVERIFY(JvmArgs::isRefused(argument.toStdString()));
    QCOMPARE(JvmArgs::isMemoryArgument(argument.toStdString()), memory);
    // Parsing the lone argument gives the Refused result that describe explains.
    const JvmArgs::Parsed parsed = JvmArgs::parse(argument.toStdString());
    const std::string said = JvmArgs::describe(parsed);
    // The explanation mentions memory or classpath but never both, matching the kind of argument.
    QCOMPARE(said.find("memory") != std::string::npos, memory);
    QCOMPARE(said.find("classpath") != std::string::npos, !memory);
}

ORV_TEST_MAIN(JvmArgsTest)
#include "tst_jvmargs.moc"
