/*
 * Tests JsonValue::parse, which refuses documents nested deeper than 64 levels before
 * nlohmann::json builds them, in both its string and its stream form. depthLimit covers the
 * boundary, very deep and truncated inputs, and brackets inside strings, which must not count;
 * wideDocumentParses shows that width is not limited. Within the limit, results and parse errors
 * must match the library's exactly, down to the error id and byte.
 */
#include "models/JsonValue.h"
#include "support/TestMain.h"

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

using orv::models::JsonValue;

namespace {

// For example nested(3) is [[[1]]].
std::string nested(int levels, const std::string& inside = "1") {
    return std::string(std::size_t(levels), '[') + inside + std::string(std::size_t(levels), ']');
}

} // namespace

class JsonValueTest : public QObject {
    Q_OBJECT

private slots:
    void depthLimit_data();
    void depthLimit();
    void wideDocumentParses();
    void otherwiseReadAsTheLibraryReadsIt_data();
    void otherwiseReadAsTheLibraryReadsIt();
};

void JsonValueTest::depthLimit_data() {
    QTest::addColumn<std::string>("text");
    QTest::addColumn<QString>("failure"); // empty when the document must parse

    const QString tooDeep = QStringLiteral("nesting deeper than 64 levels");
    // Exactly at the limit, so it parses.
    QTest::newRow("64 levels") << nested(64) << QString();
    // One level past the limit.
    QTest::newRow("65 levels") << nested(65) << tooDeep;
    QTest::newRow("objects, 65 levels")
        << std::string(R"({"a":)") + nested(63, R"({"b":{"c":1}})") + "}" << tooDeep;
    QTest::newRow("100,000 levels") << nested(100000) << tooDeep;
    // Truncated input that never closes is still refused as too deep rather than reported as cut
    // off.
    QTest::newRow("cut off 100,000 levels deep") << std::string(100000, '{') << tooDeep;
    // Brackets inside strings are text, escaped quotes included.
    QTest::newRow("brackets in a string")
        << R"(["[[[[)" + std::string(200, '[') + R"("])" << QString();
    QTest::newRow("escaped quote, then brackets in the string")
        << R"(["\"[)" + std::string(200, '{') + R"(\\"])" << QString();
    // "\\" is a complete string, so the 64 arrays after it sit inside the outer array: 65 levels.
    QTest::newRow("escaped backslash ends the string before the brackets")
        << R"(["\\",)" + nested(64) + "]" << tooDeep;
    // If the four stray closers lowered the count, the 65 levels after them would count as 61 and
    // pass.
    QTest::newRow("closers never go below zero") << "]]]]" + nested(65) << tooDeep;
    // Errors other than depth keep the library's own message.
    QTest::newRow("ordinary syntax error")
        << std::string(R"({"a":})") << QStringLiteral("parse error 101");
}

// The text and the stream forms refuse the same documents, before the library builds them.
void JsonValueTest::depthLimit() {
    QFETCH(std::string, text);
    QFETCH(QString, failure);
    // Each row runs twice, text first, then stream, and both must give the same outcome.
    for (const bool fromStream : {false, true}) {
        std::string error;
        try {
            std::istringstream stream(text);
            const nlohmann::json parsed =
                fromStream ? JsonValue::parse(stream) : JsonValue::parse(text);
            QVERIFY(!parsed.is_discarded());
        } catch (const std::exception& e) {
            // The message searched below is whatever describeFailure makes of the exception.
            error = JsonValue::describeFailure(e);
        }
        if (failure.isEmpty())
            QCOMPARE(error, std::string());
        else
            QVERIFY2(error.find(failure.toStdString()) != std::string::npos, error.c_str());
    }
}

void JsonValueTest::wideDocumentParses() {
    std::string text = "{";
    // 100,000 keys, each only two levels deep, so the document is wide but shallow.
    for (int i = 0; i < 100000; ++i)
        text += (i ? ",\"k" : "\"k") + std::to_string(i) + R"(":{"v":[1,2]})";
    text += "}";
    const nlohmann::json parsed = JsonValue::parse(text);
    QCOMPARE(parsed.size(), std::size_t(100000));
    QCOMPARE(parsed["k99999"]["v"][1].get<int>(), 2);
}

void JsonValueTest::otherwiseReadAsTheLibraryReadsIt_data() {
    QTest::addColumn<std::string>("text");
    // Two siblings of 64 levels each (outer array plus 63): the limit applies to the deepest path,
    // not to the total count of brackets.
    QTest::newRow("siblings each at the limit") << "[" + nested(63) + "," + nested(63) + "]";
    QTest::newRow("malformed within the limit") << std::string(R"({"files":[{"path":"a",}]})");
    QTest::newRow("cut off within the limit") << std::string(R"({"files":[{"path":"a")");
    QTest::newRow("trailing text") << std::string(R"({"a":1} {"b":2})");
    QTest::newRow("empty") << std::string();
    QTest::newRow("bad escape") << std::string(R"(["\q"])");
}

// Below the depth limit the result, or the error with its number and byte, is the library's own.
void JsonValueTest::otherwiseReadAsTheLibraryReadsIt() {
    QFETCH(std::string, text);
    // Turns a parse into either its dump or id@byte followed by the message, so results and errors
    // compare as one string.
    const auto outcome = [](const auto& parse) {
        try {
            return parse().dump();
        } catch (const nlohmann::json::parse_error& e) {
            return std::to_string(e.id) + "@" + std::to_string(e.byte) + " " + e.what();
        }
    };
    // The library's own outcome is the reference for both forms.
    const std::string library = outcome([&] { return nlohmann::json::parse(text); });
    QCOMPARE(outcome([&] { return JsonValue::parse(text); }), library);
    QCOMPARE(outcome([&] {
                 std::istringstream stream(text);
                 return JsonValue::parse(stream);
             }),
             library);
}

ORV_TEST_MAIN(JsonValueTest)
#include "tst_jsonvalue.moc"
