#include "layout/heightindex.h"

#include <QTest>

#include <random>
#include <vector>

namespace {

// The item a linear walk finds for y: the last whose top is at or above it.
int referenceItemAt(const std::vector<float>& heights, double y)
{
    double top = 0;
    int found = 0;
    for (int i = 0; i < int(heights.size()); ++i) {
        if (top <= y)
            found = i;
        top += heights[std::size_t(i)];
    }
    return found;
}

double referenceTop(const std::vector<float>& heights, int i)
{
    double top = 0;
    for (int k = 0; k < i; ++k)
        top += heights[std::size_t(k)];
    return top;
}

} // namespace

class TestHeightIndex : public QObject
{
    Q_OBJECT

private slots:
    void agreesWithLinearWalk_data();
    void agreesWithLinearWalk();
};

void TestHeightIndex::agreesWithLinearWalk_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("zeroEvery"); // every n-th height is 0 (hidden paragraphs)
    QTest::addColumn<int>("edits");
    QTest::newRow("1 item") << 1 << 0 << 0;
    QTest::newRow("2 items, the first 0 high") << 2 << 2 << 0;
    QTest::newRow("1,000 items, every 3rd 0 high") << 1000 << 3 << 0;
    QTest::newRow("1,000 items after 200 heights set") << 1000 << 7 << 200;
    QTest::newRow("1,024 items (a power of two) after edits") << 1024 << 5 << 50;
    QTest::newRow("777 items after edits") << 777 << 0 << 300;
}

void TestHeightIndex::agreesWithLinearWalk()
{
    // Tops and the item at any height, at items' edges and between, as a
    // walk from the top finds them, also after heights change and runs of
    // items are replaced.
    QFETCH(int, count);
    QFETCH(int, zeroEvery);
    QFETCH(int, edits);
    std::mt19937 random(count * 31 + edits);
    std::uniform_real_distribution<float> height(1, 400);
    std::vector<float> heights;
    for (int i = 0; i < count; ++i)
        heights.push_back(zeroEvery && i % zeroEvery == 0 ? 0.0f : std::round(height(random) * 64) / 64);
    HeightIndex index;
    index.assign(heights);
    for (int e = 0; e < edits; ++e) {
        const int i = int(random() % heights.size());
        if (e % 10 == 9) {
            // A run of items replaced by a longer one, as an edit does.
            const int removed = std::min<int>(3, int(heights.size()) - i);
            const std::vector<float> added{17.5f, 0.0f, 3.25f, 40.0f};
            heights.erase(heights.begin() + i, heights.begin() + i + removed);
            heights.insert(heights.begin() + i, added.begin(), added.end());
            index.replace(i, removed, added);
        } else {
            heights[std::size_t(i)] = std::round(height(random) * 64) / 64;
            index.set(i, heights[std::size_t(i)]);
        }
    }
    QCOMPARE(index.count(), int(heights.size()));
    QCOMPARE(index.total(), referenceTop(heights, int(heights.size())));
    for (int i = 0; i < int(heights.size()); ++i) {
        const double top = referenceTop(heights, i);
        QCOMPARE(index.top(i), top);
        for (double y : {top, top + 0.5, top - 0.5})
            QCOMPARE(index.itemAt(y), referenceItemAt(heights, y));
    }
    QCOMPARE(index.itemAt(-100), 0);
    QCOMPARE(index.itemAt(index.total() + 100), int(heights.size()) - 1);
}

QTEST_APPLESS_MAIN(TestHeightIndex)
#include "tst_heightindex.moc"
