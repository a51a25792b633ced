// CArray: the growth rule (capacity after each change), zero fill, insertion,
// removal, copies and the freeing of the storage at size 0.
#include <afxtempl.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Rec {
    WORD wHorz;
    WORD wVert;
    WORD wBitsPerPixel;
};
typedef CArray<Rec, Rec> RecArray;

bool operator==(const Rec& a, const Rec& b) {
    return a.wHorz == b.wHorz && a.wVert == b.wVert && a.wBitsPerPixel == b.wBitsPerPixel;
}
std::ostream& operator<<(std::ostream& os, const Rec& r) {
    return os << "{" << r.wHorz << "," << r.wVert << "," << r.wBitsPerPixel << "}";
}

Rec rec(int n) {
    return Rec{static_cast<WORD>(n), static_cast<WORD>(n + 1), static_cast<WORD>(n + 2)};
}
const Rec kZero{0, 0, 0};

std::vector<Rec> contents(const RecArray& a) {
    std::vector<Rec> v;
    for (int i = 0; i < a.GetSize(); ++i)
        v.push_back(a.GetAt(i));
    return v;
}

// One step of a growth table: either SetSize(size, growBy) or `adds` Adds.
struct Step {
    enum Kind { kSetSize, kAdd } kind;
    int value;    // new size, or number of Adds
    int growBy;   // for kSetSize
    int size;     // expected size afterwards
    int capacity; // expected capacity afterwards
};

void runSteps(RecArray& a, const std::vector<Step>& steps) {
    int n = 0;
    for (const Step& s : steps) {
        if (s.kind == Step::kSetSize) {
            a.SetSize(s.value, s.growBy);
        } else {
            for (int i = 0; i < s.value; ++i)
                a.Add(rec(i));
        }
        EXPECT_EQ(a.GetSize(), s.size) << "step " << n;
        EXPECT_EQ(a.GetCapacity(), s.capacity) << "step " << n;
        EXPECT_EQ(a.GetUpperBound(), s.size - 1) << "step " << n;
        ++n;
    }
}

TEST(CArrayGrowth, DefaultStepIsAnEighthOfTheSizeBetween4And1024) {
    RecArray a;
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.GetCapacity(), 0);
    EXPECT_EQ(a.GetData(), nullptr);
    runSteps(a, {
                    {Step::kSetSize, 1, -1, 1, 4},       // max(1, 0 + 4)
                    {Step::kAdd, 3, 0, 4, 4},            // fits
                    {Step::kAdd, 1, 0, 5, 8},            // max(5, 4 + 4)
                    {Step::kSetSize, 100, -1, 100, 100}, // max(100, 8 + 4)
                    {Step::kSetSize, 101, -1, 101, 112}, // step 100 / 8 = 12
                    {Step::kSetSize, 50, -1, 50, 112},   // shrinking keeps the storage
                    {Step::kSetSize, 112, -1, 112, 112}, // within the capacity
                    {Step::kAdd, 1, 0, 113, 126},        // step 112 / 8 = 14
                    {Step::kSetSize, 0, -1, 0, 0},       // size 0 frees
                    {Step::kSetSize, 10000, -1, 10000, 10000},
                    {Step::kSetSize, 10001, -1, 10001, 11024}, // 1250 clamped to 1024
                    {Step::kSetSize, 40, -1, 40, 11024},
                    {Step::kSetSize, 0, -1, 0, 0},
                });
    EXPECT_EQ(a.GetData(), nullptr);
    EXPECT_EQ(a.GetGrowBy(), 0);
}

TEST(CArrayGrowth, OwnStepOfOneGrowsOneAtATime) {
    RecArray a;
    runSteps(a, {
                    {Step::kSetSize, 0, 1, 0, 0}, // sets the step, allocates nothing
                    {Step::kAdd, 1, 0, 1, 1},
                    {Step::kAdd, 1, 0, 2, 2},
                    {Step::kAdd, 3, 0, 5, 5},
                    {Step::kSetSize, 10, -1, 10, 10},
                    {Step::kSetSize, 11, -1, 11, 11},
                    {Step::kSetSize, 0, -1, 0, 0}, // frees; the step is kept
                    {Step::kAdd, 2, 0, 2, 2},
                    {Step::kSetSize, 3, 0, 3, 6}, // growBy 0: back to the default rule
                });
    EXPECT_EQ(a.GetGrowBy(), 0);
    RecArray b;
    b.SetSize(0, 1);
    b.SetSize(0);
    EXPECT_EQ(b.GetGrowBy(), 1) << "growBy -1 keeps the step";
    b.SetSize(2, 16);
    EXPECT_EQ(b.GetGrowBy(), 16);
    EXPECT_EQ(b.GetCapacity(), 16);
}

TEST(CArrayGrowth, NewSlotsAreZeroFilledAlsoWhenReused) {
    RecArray a;
    a.SetSize(3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(a[i], kZero) << i;
    a.SetAt(0, rec(10));
    a.SetAt(1, rec(20));
    a.SetAt(2, rec(30));
    a.SetSize(1); // storage kept, slots 1 and 2 hold stale records
    ASSERT_EQ(a.GetCapacity(), 4);
    a.SetSize(4);
    EXPECT_EQ(contents(a), (std::vector<Rec>{rec(10), kZero, kZero, kZero}));
    a.SetSize(9); // reallocation copies and zero-fills
    std::vector<Rec> expected(9, kZero);
    expected[0] = rec(10);
    EXPECT_EQ(contents(a), expected);
}

TEST(CArrayAccess, ElementAtGetDataAndIndexWriteThrough) {
    RecArray a;
    EXPECT_EQ(a.Add(rec(1)), 0);
    EXPECT_EQ(a.Add(rec(2)), 1);
    EXPECT_EQ(a.Add(rec(3)), 2);
    a.ElementAt(1).wVert = 999;
    a[2].wHorz = 777;
    EXPECT_EQ(a.GetData()[1].wVert, 999);
    EXPECT_EQ(a.GetAt(2).wHorz, 777);
    const RecArray& ca = a;
    EXPECT_EQ(ca[0], rec(1));
    EXPECT_EQ(ca.GetData(), a.GetData());
    // Adding an element of the array itself (it may move while growing).
    a.SetSize(4, 1);
    a.Add(a[0]);
    EXPECT_EQ(a[4], rec(1));
}

TEST(CArrayAccess, OutOfRangeIsACallerErrorThatNeverWritesOutside) {
    RecArray a;
    a.SetSize(2);
    a.SetAt(0, rec(1));
    a.SetAt(1, rec(2));
    EXPECT_DEBUG_DEATH(a.SetAt(2, rec(9)), "");
    EXPECT_DEBUG_DEATH(a.SetAt(-1, rec(9)), "");
    EXPECT_DEBUG_DEATH(a.ElementAt(5) = rec(9), "");
    EXPECT_EQ(contents(a), (std::vector<Rec>{rec(1), rec(2)}));
    EXPECT_EQ(a.GetSize(), 2);
#ifdef NDEBUG
    EXPECT_EQ(a.GetAt(2), kZero);
    EXPECT_EQ(a.ElementAt(-3), kZero);
#else
    EXPECT_DEATH((void)a.GetAt(2), "");
#endif
}

TEST(CArrayInsert, LaterElementsMoveUp) {
    struct Case {
        int index;
        int count;
        std::vector<int> expected; // tags, 0 = zero-filled slot
    } const cases[] = {
        {0, 1, {9, 1, 2, 3}},          {1, 1, {1, 9, 2, 3}},
        {2, 2, {1, 2, 9, 9, 3}},       {3, 1, {1, 2, 3, 9}}, // at the end
        {5, 2, {1, 2, 3, 0, 0, 9, 9}}, // past the end: grows, the gap zero-filled
    };
    for (const Case& c : cases) {
        RecArray a;
        a.Add(rec(1));
        a.Add(rec(2));
        a.Add(rec(3));
        a.InsertAt(c.index, rec(9), c.count);
        std::vector<Rec> expected;
        for (int tag : c.expected)
            expected.push_back(tag == 0 ? kZero : rec(tag));
        EXPECT_EQ(contents(a), expected) << "InsertAt(" << c.index << ", _, " << c.count << ")";
    }
    // Inserting with a step of 1 grows the capacity by exactly the need.
    RecArray b;
    b.SetSize(0, 1);
    for (int i = 0; i < 5; ++i) {
        b.InsertAt(0, rec(i));
        EXPECT_EQ(b.GetCapacity(), i + 1);
    }
    EXPECT_EQ(contents(b), (std::vector<Rec>{rec(4), rec(3), rec(2), rec(1), rec(0)}));
}

TEST(CArrayRemove, RemoveAtRemoveAllAndFreeExtra) {
    RecArray a;
    for (int i = 1; i <= 5; ++i)
        a.Add(rec(i));
    a.RemoveAt(1, 2);
    EXPECT_EQ(contents(a), (std::vector<Rec>{rec(1), rec(4), rec(5)}));
    a.RemoveAt(2);
    EXPECT_EQ(contents(a), (std::vector<Rec>{rec(1), rec(4)}));
    EXPECT_EQ(a.GetCapacity(), 8);
    a.FreeExtra();
    EXPECT_EQ(a.GetCapacity(), 2);
    EXPECT_EQ(contents(a), (std::vector<Rec>{rec(1), rec(4)}));
    a.RemoveAll();
    EXPECT_EQ(a.GetSize(), 0);
    EXPECT_EQ(a.GetCapacity(), 0);
    EXPECT_EQ(a.GetData(), nullptr);
}

TEST(CArrayCopy, CopyAndAppend) {
    RecArray a, b;
    a.Add(rec(1));
    a.Add(rec(2));
    b.Add(rec(7));
    b.Copy(a);
    EXPECT_EQ(contents(b), contents(a));
    EXPECT_NE(b.GetData(), a.GetData());
    EXPECT_EQ(b.Append(a), 2);
    EXPECT_EQ(contents(b), (std::vector<Rec>{rec(1), rec(2), rec(1), rec(2)}));
    EXPECT_EQ(a.Append(a), 2); // appending itself
    EXPECT_EQ(contents(a), (std::vector<Rec>{rec(1), rec(2), rec(1), rec(2)}));
    RecArray empty;
    b.Copy(empty);
    EXPECT_EQ(b.GetSize(), 0);
    EXPECT_EQ(b.GetCapacity(), 0);
}

} // namespace
