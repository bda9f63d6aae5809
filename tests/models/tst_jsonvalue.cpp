#include "models/JsonValue.h"
#include "support/TestMain.h"

#include <QElapsedTimer>

#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>

using nlohmann::json;
using orv::models::JsonValue;

class JsonValueTest : public QObject {
    Q_OBJECT

private slots:
    void nesting_data();
    void nesting();
    void flatDocumentsReadInLinearTime_data();
    void flatDocumentsReadInLinearTime();
};

namespace {

std::string nestedArrays(int levels) {
    return std::string(levels, '[') + std::string(levels, ']');
}

// {"a":[{"a":[...]}]}: objects and arrays alternate, `levels` containers in all.
std::string nestedMixed(int levels) {
    std::string open;
    std::string close;
    for (int level = 0; level < levels; ++level) {
        open += level % 2 == 0 ? R"({"a":)" : "[";
        close.insert(0, level % 2 == 0 ? "}" : "]");
    }
    return open + "null" + close;
}

// Either the parsed document or the parse error's id and byte, so that JsonValue's answer can be
// compared with the library's own.
struct Outcome {
    std::optional<json> value;
    int errorId = 0;
    std::size_t errorByte = 0;
    std::string message;
};

template <typename Parse>
Outcome outcomeOf(Parse parse) {
    Outcome outcome;
    try {
        outcome.value = parse();
    } catch (const json::parse_error& e) {
        outcome.errorId = e.id;
        outcome.errorByte = e.byte;
        outcome.message = e.what();
    }
    return outcome;
}

Outcome parseText(const std::string& text) {
    return outcomeOf([&] { return JsonValue::parse(std::string_view(text)); });
}

Outcome parseStream(const std::string& text) {
    return outcomeOf([&] {
        std::istringstream stream(text);
        return JsonValue::parse(stream);
    });
}

} // namespace

// Each row: a document and whether it nests too deep. Every other document reads exactly as the
// library's own parser reads it, errors included.
void JsonValueTest::nesting_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("tooDeep");

    const int limit = JsonValue::kMaxDepth;
    QTest::newRow("arrays at the limit") << QString::fromStdString(nestedArrays(limit)) << false;
    QTest::newRow("arrays one past the limit")
        << QString::fromStdString(nestedArrays(limit + 1)) << true;
    QTest::newRow("objects and arrays at the limit")
        << QString::fromStdString(nestedMixed(limit)) << false;
    QTest::newRow("objects and arrays one past the limit")
        << QString::fromStdString(nestedMixed(limit + 1)) << true;
    QTest::newRow("100,000 levels") << QString::fromStdString(nestedArrays(100000)) << true;
    QTest::newRow("siblings each at the limit")
        << QString::fromStdString("[" + nestedArrays(limit - 1) + "," + nestedArrays(limit - 1) +
                                  "," + nestedMixed(limit - 1) + "]")
        << false;
    QTest::newRow("a later sibling past the limit")
        << QString::fromStdString("[" + nestedArrays(limit - 1) + "," + nestedArrays(limit) + "]")
        << true;
    QTest::newRow("brackets inside a string")
        << QString::fromStdString(R"(["{[)" + std::string(200, '[') + R"(\"[["])") << false;
    QTest::newRow("malformed within the limit") << R"({"files":[{"path":"a",}]})" << false;
    QTest::newRow("cut off within the limit") << R"({"files":[{"path":"a")" << false;
    QTest::newRow("trailing text") << R"({"a":1} {"b":2})" << false;
    QTest::newRow("empty") << "" << false;
}

void JsonValueTest::nesting() {
    QFETCH(QString, text);
    QFETCH(bool, tooDeep);
    const std::string document = text.toStdString();

    for (const Outcome& outcome : {parseText(document), parseStream(document)}) {
        if (tooDeep) {
            QVERIFY(!outcome.value);
            QCOMPARE(outcome.errorId, 101);
            QVERIFY2(outcome.message.find("nesting deeper than 64 levels") != std::string::npos,
                     outcome.message.c_str());
            continue;
        }
        const Outcome library = outcomeOf([&] { return json::parse(document); });
        QCOMPARE(outcome.value.has_value(), library.value.has_value());
        if (library.value) {
            QCOMPARE(outcome.value->dump(), library.value->dump());
        } else {
            QCOMPARE(outcome.errorId, library.errorId);
            QCOMPARE(outcome.errorByte, library.errorByte);
            QCOMPARE(QString::fromStdString(outcome.message),
                     QString::fromStdString(library.message));
        }
    }
}

// A hostile or merely large answer made of many small objects in one container. The time to
// read one grew with the square of the count: tens of seconds for these sizes, minutes for a
// MiB of objects in an object. It takes a few milliseconds, so the limit below leaves a wide
// margin on either side.
void JsonValueTest::flatDocumentsReadInLinearTime_data() {
    QTest::addColumn<QString>("shape");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<bool>("fromStream");

    QTest::newRow("array of objects, text") << "array" << 1024 * 1024 << false;
    QTest::newRow("array of objects, stream") << "array" << 1024 * 1024 << true;
    QTest::newRow("object of objects, text") << "object" << 512 * 1024 << false;
    QTest::newRow("object of objects, stream") << "object" << 512 * 1024 << true;
}

void JsonValueTest::flatDocumentsReadInLinearTime() {
    QFETCH(QString, shape);
    QFETCH(int, bytes);
    QFETCH(bool, fromStream);

    constexpr qint64 kLimitMs = 3000;
    std::string document = shape == "array" ? "[" : "{";
    std::size_t members = 0;
    while (document.size() < static_cast<std::size_t>(bytes)) {
        if (members > 0)
            document += ',';
        if (shape == "object")
            document += '"' + std::to_string(members) + "\":";
        document += "{}";
        ++members;
    }
    document += shape == "array" ? "]" : "}";

    QElapsedTimer clock;
    clock.start();
    const Outcome outcome = fromStream ? parseStream(document) : parseText(document);
    const qint64 elapsed = clock.elapsed();

    QVERIFY2(outcome.value.has_value(), outcome.message.c_str());
    QCOMPARE(outcome.value->size(), members);
    QVERIFY2(elapsed < kLimitMs, QByteArray::number(elapsed) + " ms for " +
                                     QByteArray::number(static_cast<qulonglong>(members)) +
                                     " members");
}

ORV_TEST_MAIN(JsonValueTest)
#include "tst_jsonvalue.moc"
