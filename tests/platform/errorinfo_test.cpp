// Error objects and the per-thread error info.

#include "platform/bstr.h"
#include "platform/com.h"
#include "platform/comptr.h"
#include "tests/platform/testobjects.h"

#include <gtest/gtest.h>

#include <string_view>
#include <thread>

namespace {

using corvane::ComPtr;
using corvane::ScopedBstr;

// A filled-in error object, as a component would make one.
ComPtr<IErrorInfo> makeErrorInfo(const char16_t* description)
{
    // CreateErrorInfo gives the writing side of a new error object. The reading side, IErrorInfo,
    // is then obtained by querying that same object.
    ComPtr<ICreateErrorInfo> create;
    EXPECT_EQ(CreateErrorInfo(create.put()), S_OK);
    create->SetDescription(const_cast<LPOLESTR>(description));
    ComPtr<IErrorInfo> info;
    EXPECT_EQ(create.queryInterface(IID_IErrorInfo, info), S_OK);
    return info;
}

TEST(ErrorInfo, CreatedObjectAnswersBothInterfacesAndKeepsWhatWasSet)
{
    ComPtr<ICreateErrorInfo> create;
    ASSERT_EQ(CreateErrorInfo(create.put()), S_OK);
    ASSERT_TRUE(create);
    EXPECT_EQ(create->SetGUID(IID_IUnknown), S_OK);
    EXPECT_EQ(create->SetSource(const_cast<LPOLESTR>(u"Corvane.Reader")), S_OK);
    EXPECT_EQ(create->SetDescription(const_cast<LPOLESTR>(u"Scan 7 is not in the file")), S_OK);
    EXPECT_EQ(create->SetHelpContext(42), S_OK);

    ComPtr<IErrorInfo> info;
    ASSERT_EQ(create.queryInterface(IID_IErrorInfo, info), S_OK);
    ComPtr<ICreateErrorInfo> back;
    // Querying the IErrorInfo back for ICreateErrorInfo returns the original pointer, and both
    // interfaces reach one IUnknown. The two interfaces are views of a single object.
    EXPECT_EQ(info.queryInterface(IID_ICreateErrorInfo, back), S_OK);
    EXPECT_EQ(back.get(), create.get());
    ComPtr<IUnknown> viaCreate;
    ComPtr<IUnknown> viaInfo;
    EXPECT_EQ(create.queryInterface(IID_IUnknown, viaCreate), S_OK);
    EXPECT_EQ(info.queryInterface(IID_IUnknown, viaInfo), S_OK);
    EXPECT_EQ(viaCreate.get(), viaInfo.get()); // one identity
    ComPtr<IDispatch> none;
    EXPECT_EQ(info.queryInterface(IID_IDispatch, none), E_NOINTERFACE);
    EXPECT_FALSE(none);

    // guid starts as GUID_NULL, so the check below shows that GetGUID really wrote IID_IUnknown
    // rather than leaving the value untouched.
    GUID guid = GUID_NULL;
    EXPECT_EQ(info->GetGUID(&guid), S_OK);
    EXPECT_EQ(guid, IID_IUnknown);
    DWORD context = 0;
    EXPECT_EQ(info->GetHelpContext(&context), S_OK);
    EXPECT_EQ(context, 42u);

    // Each call hands out a fresh copy that the caller owns.
    ScopedBstr first;
    ScopedBstr second;
    EXPECT_EQ(info->GetDescription(first.put()), S_OK);
    EXPECT_EQ(info->GetDescription(second.put()), S_OK);
    // Distinct pointers from two calls show that each getter call allocates its own BSTR, and each
    // ScopedBstr frees only its own copy.
    EXPECT_NE(first.get(), second.get());
    EXPECT_EQ(corvane::utf8FromBstr(first.get()), "Scan 7 is not in the file");
    ScopedBstr source;
    EXPECT_EQ(info->GetSource(source.put()), S_OK);
    EXPECT_EQ(corvane::utf8FromBstr(source.get()), "Corvane.Reader");

    // Never set: a null string.
    ScopedBstr helpFile;
    // A field that was never set comes back as success with a null BSTR, not as an error. Passing
    // a null out pointer to a getter, by contrast, is E_INVALIDARG.
    EXPECT_EQ(info->GetHelpFile(helpFile.put()), S_OK);
    EXPECT_FALSE(helpFile);
    EXPECT_EQ(info->GetDescription(nullptr), E_INVALIDARG);
}

TEST(ErrorInfo, GetHandsOverTheObjectOnceThenReportsNone)
{
    ComPtr<IErrorInfo> info = makeErrorInfo(u"first failure");
    ASSERT_EQ(SetErrorInfo(0, info.get()), S_OK);

    ComPtr<IErrorInfo> fetched;
    // GetErrorInfo passes the thread's stored reference to the caller and clears the slot, so the
    // next fetch finds nothing.
    EXPECT_EQ(GetErrorInfo(0, fetched.put()), S_OK);
    EXPECT_EQ(fetched.get(), info.get());

    // again is preset to its own address, a non-null value, so the check below proves that
    // GetErrorInfo writes null when it returns S_FALSE.
    IErrorInfo* again = reinterpret_cast<IErrorInfo*>(&again);
    EXPECT_EQ(GetErrorInfo(0, &again), S_FALSE);
    EXPECT_EQ(again, nullptr);
}

TEST(ErrorInfo, SetReplacesAndNullClears)
{
    ComPtr<IErrorInfo> first = makeErrorInfo(u"first");
    ComPtr<IErrorInfo> second = makeErrorInfo(u"second");
    ASSERT_EQ(SetErrorInfo(0, first.get()), S_OK);
    ASSERT_EQ(SetErrorInfo(0, second.get()), S_OK);
    ComPtr<IErrorInfo> fetched;
    EXPECT_EQ(GetErrorInfo(0, fetched.put()), S_OK);
    EXPECT_EQ(fetched.get(), second.get());

    ASSERT_EQ(SetErrorInfo(0, first.get()), S_OK);
    // After a set, setting null empties the slot. The following fetch then reports S_FALSE and
    // leaves fetched empty.
    ASSERT_EQ(SetErrorInfo(0, nullptr), S_OK);
    EXPECT_EQ(GetErrorInfo(0, fetched.put()), S_FALSE);
    EXPECT_FALSE(fetched);
}

TEST(ErrorInfo, ReservedArgumentMustBeZero)
{
    ComPtr<IErrorInfo> info = makeErrorInfo(u"x");
    // A nonzero reserved argument is refused by both SetErrorInfo and GetErrorInfo, and a null out
    // pointer is refused the same way.
    EXPECT_EQ(SetErrorInfo(1, info.get()), E_INVALIDARG);
    IErrorInfo* out = nullptr;
    EXPECT_EQ(GetErrorInfo(1, &out), E_INVALIDARG);
    EXPECT_EQ(GetErrorInfo(0, nullptr), E_INVALIDARG);
}

TEST(ErrorInfo, EachThreadHasItsOwn)
{
    ComPtr<IErrorInfo> mine = makeErrorInfo(u"main thread's failure");
    ASSERT_EQ(SetErrorInfo(0, mine.get()), S_OK);

    HRESULT otherThreadSaw = E_FAIL;
    bool otherThreadGotNull = false;
    // The other thread starts with an empty slot even though the main thread filled its own. What
    // the other thread stores never reaches the main thread's slot.
    std::thread([&] {
        IErrorInfo* seen = nullptr;
        otherThreadSaw = GetErrorInfo(0, &seen);
        otherThreadGotNull = seen == nullptr;
        // Left behind at thread exit: released with the thread.
        ComPtr<IErrorInfo> abandoned = makeErrorInfo(u"never fetched");
        SetErrorInfo(0, abandoned.get());
    }).join();
    // The results are read only after join, so the lambda's writes to these locals are complete
    // and visible.
    EXPECT_EQ(otherThreadSaw, S_FALSE);
    EXPECT_TRUE(otherThreadGotNull);

    ComPtr<IErrorInfo> fetched;
    EXPECT_EQ(GetErrorInfo(0, fetched.put()), S_OK);
    EXPECT_EQ(fetched.get(), mine.get());
}

TEST(ErrorInfo, ThreadsLastUninitializeDropsItsErrorObject)
{
    std::thread([] {
        // The thread initialises its own apartment, so its single CoUninitialize is the thread's
        // last one.
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        ComPtr<IErrorInfo> info = makeErrorInfo(u"left behind");
        SetErrorInfo(0, info.get());
        CoUninitialize();
        // Error objects may come from server libraries that go with the
        // apartment, so none outlives it.
        IErrorInfo* seen = nullptr;
        // The slot is empty after the last CoUninitialize even though info, still in scope here,
        // holds a reference to the same object.
        EXPECT_EQ(GetErrorInfo(0, &seen), S_FALSE);
    }).join();
}

} // namespace
