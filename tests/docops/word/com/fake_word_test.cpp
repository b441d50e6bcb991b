// The fake Word itself, driven by hand-made DISPPARAMS: the tests of the
// backend rely on it seeing arguments as Word does.
#include "fake_word.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <vector>

using ::testing::ElementsAre;

namespace {

// A failed lookup is reported but does not stop the test; the caller then goes on with
// DISPID_UNKNOWN.
DISPID id_of(IDispatch* object, const wchar_t* name)
{
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    EXPECT_EQ(object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id), S_OK);
    return id;
}

// A VT_I4 owns no memory, so these values need no VariantClear.
VARIANT int_arg(long v)
{
    VARIANT x;
    VariantInit(&x);
    x.vt = VT_I4;
    x.lVal = v;
    return x;
}

} // namespace

TEST(FakeWord, ReadsPositionalArgumentsBackToFrontAndNamedOnesByDispid)
{
    fake::Word msword;
    IDispatch* documents_owner = nullptr;
    {
        IDispatch* app = msword.application();
        DISPPARAMS none{};
        VARIANT result;
        VariantInit(&result);
        ASSERT_EQ(app->Invoke(id_of(app, L"Documents"), IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &result, nullptr,
                              nullptr),
                  S_OK);
        // The reference held by the result moves to this pointer. The VARIANT is not cleared, and
        // the Release further down gives the reference back.
        documents_owner = result.pdispVal;
    }
    // Documents.Open("C:\x.doc", ReadOnly:=3 as a stand-in, given by name):
    // rgvarg holds the named argument first, then the positional ones reversed.
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"Open"), const_cast<LPOLESTR>(L"readonly")};
    // The first name is the member and the rest are its parameters. The lower-case "readonly" also
    // checks that case is ignored.
    DISPID ids[2];
    ASSERT_EQ(documents_owner->GetIDsOfNames(IID_NULL, names, 2, 0, ids), S_OK);
    EXPECT_EQ(ids[1], 2) << "a parameter's DISPID is its position";

    VARIANT args[3];
    // The named argument takes index 0, and the positional ones follow from last to first, which
    // puts FileName at the highest index.
    args[0] = int_arg(3); // ReadOnly, named
    args[2].vt = VT_BSTR; // first positional: FileName
    args[2].bstrVal = SysAllocString(L"C:\\x.doc");
    args[1] = int_arg(0); // second positional: ConfirmConversions
    DISPID named[] = {ids[1]};
    // Three arguments in all, one of them named; the DISPIDs in `named` belong to the first
    // entries of `args`.
    DISPPARAMS params{args, named, 3, 1};
    VARIANT result;
    VariantInit(&result);
    ASSERT_EQ(documents_owner->Invoke(ids[0], IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr), S_OK);
    // The caller owns both the arguments and the result. Clearing the result releases the opened
    // document's object, without which the balance check at the end would fail.
    VariantClear(&args[2]);
    VariantClear(&result);
    documents_owner->Release();

    const auto& open = msword.calls().back();
    EXPECT_THAT(open.positional, ElementsAre("BSTR \"C:\\x.doc\"", "I4 0"));
    ASSERT_EQ(open.named.size(), 1u);
    // The record uses the name from the member table, not the caller's spelling.
    EXPECT_EQ(open.named[0].first, "ReadOnly");
    EXPECT_EQ(open.named[0].second, "I4 3");
    EXPECT_THAT(msword.unbalanced(), ::testing::IsEmpty());
}

TEST(FakeWord, RefusesWhatWordRefuses)
{
    fake::Word msword;
    IDispatch* app = msword.application();
    LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"NoSuchMember")};
    DISPID id;
    EXPECT_EQ(app->GetIDsOfNames(IID_NULL, unknown, 1, 0, &id), DISP_E_UNKNOWNNAME);

    // A put without DISPID_PROPERTYPUT is no put.
    VARIANT value = int_arg(0);
    // The value is there, but no named argument marks it as the one to put.
    DISPPARAMS unnamed{&value, nullptr, 1, 0};
    EXPECT_NE(app->Invoke(id_of(app, L"DisplayAlerts"), IID_NULL, 0, DISPATCH_PROPERTYPUT, &unnamed, nullptr, nullptr,
                          nullptr),
              S_OK);
    // A method is not a property.
    DISPPARAMS none{};
    EXPECT_EQ(app->Invoke(id_of(app, L"Quit"), IID_NULL, 0, DISPATCH_PROPERTYGET, &none, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);

    // A refusal carries Word's message in the EXCEPINFO.
    msword.refuse("Application.DisplayAlerts", 1, "拒绝");
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS named{&value, &put, 1, 1};
    EXCEPINFO info{};
    // The count of 1 given to refuse() means that no call is let through first, so this very put
    // fails.
    EXPECT_EQ(app->Invoke(id_of(app, L"DisplayAlerts"), IID_NULL, 0, DISPATCH_PROPERTYPUT, &named, nullptr, &info,
                          nullptr),
              DISP_E_EXCEPTION);
    ASSERT_NE(info.bstrDescription, nullptr);
    EXPECT_STREQ(info.bstrDescription, L"拒绝");
    // After DISP_E_EXCEPTION the strings belong to the caller. SysFreeString accepts null, so the
    // ones left unset need no check.
    SysFreeString(info.bstrDescription);
    SysFreeString(info.bstrSource);
    SysFreeString(info.bstrHelpFile);
    // A refused call is recorded as well, with its flag set.
    EXPECT_TRUE(msword.calls().back().refused);
}

// application() hands out its pointer without counting a reference, so the one AddRef shows as one
// left. The first Release brings the count to 0 and the second is counted as one too many. The
// object outlives both, because the world owns it.
TEST(FakeWord, CountsEveryReference)
{
    fake::Word msword;
    IDispatch* app = msword.application();
    app->AddRef();
    EXPECT_THAT(msword.unbalanced(), ElementsAre("Application: 1 reference(s) left"));
    app->Release();
    app->Release();
    EXPECT_THAT(msword.unbalanced(), ElementsAre("Application: released 1 time(s) too many"));
}
