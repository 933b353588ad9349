// RefPtr reference counting and release order.
#include "foundation/core/RefCounted.h"
#include "foundation/containers/Storage.h"

#include <gtest/gtest.h>

#include <vector>

using foundation::RefCounted;
using foundation::RefPtr;

namespace {

// Each object writes its id to a shared log from its destructor, so the log records both that an
// object was deleted and in what order. The log has to outlive the objects, so each test declares
// its vector before the first holder. next lets one object be the sole holder of another.
struct Tracked : RefCounted {
    Tracked(std::vector<int>* log, int id) : log(log), id(id) {}
    ~Tracked() override { log->push_back(id); }
    std::vector<int>* log;
    int id;
    RefPtr<Tracked> next;
};

} // namespace

TEST(RefPtr, CountsHoldersAndDeletesAtZero)
{
    std::vector<int> deleted;
    auto* a = new Tracked(&deleted, 1);
    // A new object has no holder yet; the first RefPtr takes the count from 0 to 1.
    EXPECT_EQ(a->referenceCount(), 0);
    {
        RefPtr<Tracked> p(a);
        EXPECT_EQ(a->referenceCount(), 1);
        RefPtr<Tracked> q = p;
        EXPECT_EQ(a->referenceCount(), 2);
        q.assign(q); // the same object: nothing changes
        q = p;
        EXPECT_EQ(a->referenceCount(), 2);
        q.reset();
        EXPECT_EQ(a->referenceCount(), 1);
        EXPECT_TRUE(deleted.empty());
    }
    // Leaving the inner scope destroys p, the last holder, which deletes the object and logs its
    // id once.
    EXPECT_EQ(deleted, std::vector<int>{1});
}

TEST(RefPtr, ReassigningToAnObjectKeptAliveOnlyByTheOldOneIsSafe)
{
    std::vector<int> deleted;
    RefPtr<Tracked> head(new Tracked(&deleted, 1));
    head->next = new Tracked(&deleted, 2);
    // The right side lives inside object 1, which this assignment deletes. Object 2 must be
    // counted for head before 1 is released, or it would go down together with 1's next.
    head = head->next; // 1 goes, 2 must survive the hand-over
    EXPECT_EQ(deleted, std::vector<int>{1});
    ASSERT_TRUE(head);
    EXPECT_EQ(head->id, 2);
    EXPECT_EQ(head->referenceCount(), 1);
}

TEST(RefPtr, AnArrayOfHoldersReleasesLastElementFirst)
{
    std::vector<int> deleted;
    {
        foundation::Storage<RefPtr<Tracked>> holders;
        for (int id = 1; id <= 4; ++id)
            holders.append(RefPtr<Tracked>(new Tracked(&deleted, id)));
    }
    // The ids were appended as 1 to 4, so the reversed log shows that Storage destroys its
    // elements from the back.
    EXPECT_EQ(deleted, (std::vector<int>{4, 3, 2, 1}));
}
