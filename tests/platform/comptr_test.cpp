// ComPtr's reference counting on every way a reference comes and goes.

#include "platform/com.h"
#include "platform/comptr.h"
#include "tests/platform/testobjects.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using corvane::ComPtr;
using corvane::test::CountedObject;

TEST(ComPtr, CopiesCountAndMovesDoNot)
{
    // The object lives on the stack and refs() reads 1 before any ComPtr holds it, so each count
    // below is that base of 1 plus one for every ComPtr now holding it.
    CountedObject object;
    {
        ComPtr<IUnknown> shared(static_cast<IUnknown*>(&object));
        EXPECT_EQ(object.refs(), 2u);
        ComPtr<IUnknown> copy(shared);
        EXPECT_EQ(object.refs(), 3u);
        // Moving hands copy's reference to moved without an AddRef, so the count stays at 3 and
        // copy is left empty.
        ComPtr<IUnknown> moved(std::move(copy));
        EXPECT_EQ(object.refs(), 3u);
        EXPECT_FALSE(copy);
        ComPtr<IUnknown> assigned;
        assigned = shared;
        EXPECT_EQ(object.refs(), 4u);
        assigned = shared; // same object again: no net change
        EXPECT_EQ(object.refs(), 4u);
        // Assigning nullptr releases the reference that assigned held, taking the count from 4 to
        // 3; the closing brace then releases shared and moved, which leaves the base of 1.
        assigned = nullptr;
        EXPECT_EQ(object.refs(), 3u);
    }
    EXPECT_EQ(object.refs(), 1u);
}

TEST(ComPtr, PutReleasesTheOldReferenceBeforeReuse)
{
    CountedObject first;
    CountedObject second;
    ComPtr<IUnknown> out;
    // putVoid gives QueryInterface the slot to write into. The second call on the same out must
    // release first's reference from that slot beforehand, which is why first drops back to 1.
    ASSERT_EQ(first.QueryInterface(IID_IUnknown, out.putVoid()), S_OK);
    EXPECT_EQ(first.refs(), 2u);
    ASSERT_EQ(second.QueryInterface(IID_IUnknown, out.putVoid()), S_OK);
    EXPECT_EQ(first.refs(), 1u);
    EXPECT_EQ(second.refs(), 2u);
    out.reset();
    EXPECT_EQ(second.refs(), 1u);
}

TEST(ComPtr, AttachAndDetachTransferWithoutCounting)
{
    CountedObject object;
    object.AddRef(); // a reference the test owns and hands over
    // adopt takes over the reference the test added without calling AddRef, so the count stays at
    // 2 rather than rising to 3.
    ComPtr<IUnknown> owner = ComPtr<IUnknown>::adopt(&object);
    EXPECT_EQ(object.refs(), 2u);
    IUnknown* raw = owner.detach();
    EXPECT_FALSE(owner);
    EXPECT_EQ(object.refs(), 2u);
    // attach takes raw back without counting. Attaching nullptr afterwards releases the held
    // reference, which brings the count down to 1.
    owner.attach(raw);
    EXPECT_EQ(object.refs(), 2u);
    owner.attach(nullptr);
    EXPECT_EQ(object.refs(), 1u);
}

TEST(ComPtr, QueryInterfaceGivesAnOwnedReferenceOrNothing)
{
    CountedObject object;
    ComPtr<IUnknown> unknown(static_cast<IUnknown*>(&object));
    ComPtr<IDispatch> dispatch;
    // A successful query stores an owned reference in dispatch, so the count is 3: the base,
    // unknown and dispatch.
    EXPECT_EQ(unknown.queryInterface(IID_IDispatch, dispatch), S_OK);
    EXPECT_TRUE(dispatch);
    EXPECT_EQ(object.refs(), 3u);

    ComPtr<IClassFactory> factory;
    EXPECT_EQ(unknown.queryInterface(IID_IClassFactory, factory), E_NOINTERFACE);
    EXPECT_FALSE(factory);
    EXPECT_EQ(object.refs(), 3u);

    ComPtr<IUnknown> empty;
    // Querying through an empty ComPtr fails with E_POINTER, and it still empties dispatch,
    // releasing its reference: the count falls from 3 to 2.
    EXPECT_EQ(empty.queryInterface(IID_IDispatch, dispatch), E_POINTER);
    EXPECT_FALSE(dispatch);
    EXPECT_EQ(object.refs(), 2u);
}

} // namespace
