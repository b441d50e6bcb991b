// The fake's automation objects as IDispatch: the members of Word's object
// model they answer, names to DISPIDs, and Invoke, which records each call,
// refuses or holds it as the test asked, and hands it to the behaviour of
// the object's type (Request). The answers and arguments those work with.
#include "fake_word_objects.h"

#include <cwctype>

namespace fake {

namespace {

// The text waits here between Invoke's return and the caller's use of pfnDeferredFillIn, which
// gets nothing but the EXCEPINFO. It is kept per thread, and the next deferred refusal on the same
// thread replaces it.
thread_local std::wstring deferred_message;

// Word's words in an EXCEPINFO: its name as the source, and the message.
void describe(EXCEPINFO& info, const std::wstring& message)
{
    info.bstrSource = SysAllocString(L"Microsoft Word");
    info.bstrDescription = SysAllocStringLen(message.data(), static_cast<UINT>(message.size()));
}

// COM calls this through pfnDeferredFillIn when the caller wants the texts. The strings are
// allocated only now, and the caller frees them.
HRESULT __stdcall fill_in(EXCEPINFO* info)
{
    describe(*info, deferred_message);
    // Clearing the pointer marks the structure as filled, so the texts are not allocated a second
    // time.
    info->pfnDeferredFillIn = nullptr;
    return S_OK;
}

// Takes the entry of `list` that is due at this call of `key`, if one is:
// each entry for `key` counts the call down until one is due.
template <class Entry>
std::optional<Entry> due(std::vector<Entry>& list, const std::string& key)
{
    // An entry with remaining 3 is taken at the third call of its key. The search stops at the
    // entry that is due, so later entries for the same key do not count that call: with 1 and then
    // 3 in the list, the first is due at call 1 and the second at call 4.
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->object_member != key || --it->remaining > 0)
            continue;
        // The copy must come before erase, which destroys the entry.
        Entry entry = *it;
        list.erase(it);
        return entry;
    }
    return std::nullopt;
}

} // namespace

// Order matters in this table. A member's place plus one is its DISPID, and a parameter's place is
// both its DISPID and the index the Request methods pass to args.at, so moving or inserting a
// parameter means changing those indexes too. The type names must match the ones objects are made
// with and the keys in Request::answer.
const std::map<std::string, std::vector<Member>>& members()
{
    static const std::map<std::string, std::vector<Member>> table = {
        {"Application",
         {{L"Visible", Shape::read_write, {}},
          {L"DisplayAlerts", Shape::read_write, {}},
          {L"AutomationSecurity", Shape::read_write, {}},
          {L"Caption", Shape::read_write, {}},
          {L"Documents", Shape::read, {}},
          {L"ActiveDocument", Shape::read, {}},
          {L"Selection", Shape::read, {}},
          {L"Quit", Shape::method, {L"SaveChanges", L"OriginalFormat", L"RouteDocument"}}}},
        {"Documents",
         {{L"Count", Shape::read, {}},
          {L"Item", Shape::method, {L"Index"}},
          {L"Open",
           Shape::method,
           {L"FileName", L"ConfirmConversions", L"ReadOnly", L"AddToRecentFiles", L"PasswordDocument",
            L"PasswordTemplate", L"Revert", L"WritePasswordDocument", L"WritePasswordTemplate", L"Format", L"Encoding",
            L"Visible", L"OpenAndRepair", L"DocumentDirection", L"NoEncodingDialog", L"XMLTransform"}}}},
        {"Document",
         {{L"PageSetup", Shape::read, {}},
          {L"Paragraphs", Shape::read, {}},
          {L"Sections", Shape::read, {}},
          {L"Saved", Shape::read_write, {}},
          {L"FullName", Shape::read, {}},
          {L"Name", Shape::read, {}},
          {L"ReadOnly", Shape::read, {}},
          {L"ActiveWindow", Shape::read, {}},
          {L"Content", Shape::read, {}},
          {L"Select", Shape::method, {}},
          {L"Save", Shape::method, {}},
          {L"SaveAs",
           Shape::method,
           {L"FileName", L"FileFormat", L"LockComments", L"Password", L"AddToRecentFiles", L"WritePassword",
            L"ReadOnlyRecommended", L"EmbedTrueTypeFonts", L"SaveNativePictureFormat", L"SaveFormsData",
            L"SaveAsAOCELetter", L"Encoding", L"InsertLineBreaks", L"AllowSubstitutions", L"LineEnding",
            L"AddBiDiMarks"}},
          {L"SaveAs2",
           Shape::method,
           {L"FileName", L"FileFormat", L"LockComments", L"Password", L"AddToRecentFiles", L"WritePassword",
            L"ReadOnlyRecommended", L"EmbedTrueTypeFonts", L"SaveNativePictureFormat", L"SaveFormsData",
            L"SaveAsAOCELetter", L"Encoding", L"InsertLineBreaks", L"AllowSubstitutions", L"LineEnding",
            L"AddBiDiMarks", L"CompatibilityMode"}},
          {L"ExportAsFixedFormat",
           Shape::method,
           {L"OutputFileName", L"ExportFormat", L"OpenAfterExport", L"OptimizeFor", L"Range", L"From", L"To", L"Item",
            L"IncludeDocProps", L"KeepIRM", L"CreateBookmarks", L"DocStructureTags", L"BitmapMissingFonts",
            L"UseISO19005_1", L"FixedFormatExtClassPtr"}},
          {L"Close", Shape::method, {L"SaveChanges", L"OriginalFormat", L"RouteDocument"}}}},
        {"PageSetup",
         {{L"PaperSize", Shape::read_write, {}},
          {L"Orientation", Shape::read_write, {}},
          {L"OddAndEvenPagesHeaderFooter", Shape::read_write, {}},
          {L"DifferentFirstPageHeaderFooter", Shape::read_write, {}}}},
        {"Window", {{L"Selection", Shape::read, {}}, {L"Visible", Shape::read_write, {}}}},
        {"Paragraphs",
         {{L"Count", Shape::read, {}},
          {L"Item", Shape::method, {L"Index"}},
          {L"LineSpacing", Shape::read_write, {}},
          {L"LineSpacingRule", Shape::read_write, {}}}},
        {"Paragraph", {{L"Range", Shape::read, {}}}},
        {"Sections", {{L"Count", Shape::read, {}}, {L"Item", Shape::method, {L"Index"}}}},
        {"Section", {{L"Headers", Shape::read, {}}, {L"Footers", Shape::read, {}}, {L"PageSetup", Shape::read, {}}}},
        {"HeadersFooters", {{L"Count", Shape::read, {}}, {L"Item", Shape::method, {L"Index"}}}},
        {"HeaderFooter",
         {{L"Range", Shape::read, {}}, {L"Exists", Shape::read_write, {}}, {L"LinkToPrevious", Shape::read_write, {}}}},
        {"Range",
         {{L"Select", Shape::method, {}},
          {L"Font", Shape::read, {}},
          {L"ParagraphFormat", Shape::read, {}},
          {L"Copy", Shape::method, {}},
          {L"Paste", Shape::method, {}},
          {L"Text", Shape::read_write, {}},
          {L"FormattedText", Shape::read_write, {}}}},
        {"Font",
         {{L"Name", Shape::read_write, {}},
          {L"NameFarEast", Shape::read_write, {}},
          {L"NameAscii", Shape::read_write, {}},
          {L"Size", Shape::read_write, {}},
          {L"Bold", Shape::read_write, {}},
          {L"Italic", Shape::read_write, {}}}},
        {"ParagraphFormat", {{L"Reset", Shape::method, {}}, {L"Alignment", Shape::read_write, {}}}},
        {"Selection",
         {{L"Paragraphs", Shape::read, {}},
          {L"Font", Shape::read, {}},
          {L"Find", Shape::read, {}},
          {L"Range", Shape::read, {}},
          {L"ClearFormatting", Shape::method, {}}}},
        {"Find",
         {{L"ClearFormatting", Shape::method, {}},
          {L"Replacement", Shape::read, {}},
          {L"Execute",
           Shape::method,
           {L"FindText", L"MatchCase", L"MatchWholeWord", L"MatchWildcards", L"MatchSoundsLike", L"MatchAllWordForms",
            L"Forward", L"Wrap", L"Format", L"ReplaceWith", L"Replace", L"MatchKashida", L"MatchDiacritics",
            L"MatchAlefHamza", L"MatchControl"}}}},
        {"Replacement", {{L"ClearFormatting", Shape::method, {}}, {L"Font", Shape::read, {}}}},
    };
    return table;
}

// Compares without regard to case, as Automation names are looked up.
bool same_name(const wchar_t* a, const wchar_t* b)
{
    for (; *a && *b; ++a, ++b)
        if (std::towlower(*a) != std::towlower(*b))
            return false;
    // The loop ends when either name ends, so this is true only if both did: "Save" against
    // "SaveAs" compares the terminator with "A" and fails.
    return *a == *b;
}

// The first name is the member and the others are names of its parameters. An unknown name does
// not stop the work: each id gets a value, and the result says that at least one was not found.
HRESULT Object::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    if (!names || !ids || count == 0)
        return E_INVALIDARG;
    const auto& table = members().at(type_);
    std::optional<size_t> member;
    for (size_t i = 0; i < table.size(); ++i)
        if (same_name(table[i].name, names[0]))
            member = i;
    HRESULT hr = S_OK;
    // Member ids start at 1 because 0 is DISPID_VALUE, the default member, which this fake does
    // not offer. For Documents, Count is 1, Item 2 and Open 3.
    ids[0] = member ? static_cast<DISPID>(*member + 1) : DISPID_UNKNOWN;
    if (!member)
        hr = DISP_E_UNKNOWNNAME;
    for (UINT n = 1; n < count; ++n) {
        // Set first, so that a parameter stays unknown when the member itself was not found.
        ids[n] = DISPID_UNKNOWN;
        if (member) {
            const auto& parameters = table[*member].parameters;
            // Parameter ids start at 0, unlike those of members: Revert of Open is 6.
            for (size_t p = 0; p < parameters.size(); ++p)
                if (same_name(parameters[p], names[n]))
                    ids[n] = static_cast<DISPID>(p);
        }
        if (ids[n] == DISPID_UNKNOWN)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

// Checks the request, sorts the arguments by parameter, then lets a due refusal or trigger act
// before Request answers. Calls that fail the early checks return without being recorded; the ones
// that pass are recorded once, whether they succeed, are refused or hang.
HRESULT Object::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* params, VARIANT* result, EXCEPINFO* info,
                       UINT* wrong_argument)
{
    if (world_.ended)
        return RPC_E_DISCONNECTED; // the process is gone
    const auto& table = members().at(type_);
    if (id < 1 || static_cast<size_t>(id) > table.size())
        return DISP_E_MEMBERNOTFOUND;
    const Member& member = table[static_cast<size_t>(id - 1)];
    if (!params)
        return E_INVALIDARG;

    Kind kind;
    // Puts are told apart first, since they alone carry a named value instead of parameters.
    if (flags & DISPATCH_PROPERTYPUT) {
        if (member.shape != Shape::read_write)
            return DISP_E_MEMBERNOTFOUND;
        // A put is one value, named DISPID_PROPERTYPUT.
        if (params->cArgs != 1 || params->cNamedArgs != 1 || !params->rgdispidNamedArgs ||
            params->rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
            return DISP_E_PARAMNOTOPTIONAL;
        kind = Kind::put;
    } else if ((flags & DISPATCH_METHOD) && member.shape == Shape::method) {
        // Callers may set the method and the get flag together when they cannot tell which it is;
        // the member's shape then decides.
        kind = Kind::call;
    } else if ((flags & DISPATCH_PROPERTYGET) && member.shape != Shape::method) {
        kind = Kind::get;
    } else {
        return DISP_E_MEMBERNOTFOUND;
    }

    Call call;
    call.object = path_;
    // Taken before the call runs, so a SaveAs is recorded under the name the document had until
    // then.
    call.document = document_ ? document_->full_name : std::string();
    call.member = utf8(member.name);
    call.kind = kind;
    Arguments args;
    if (kind == Kind::put) {
        call.positional.push_back(show(params->rgvarg[0]));
        args.by_position.push_back(&params->rgvarg[0]);
    } else {
        const UINT named = params->cNamedArgs;
        // With more named arguments than arguments in all, this unsigned difference wraps round,
        // so the check below has to come before it is used.
        const UINT positional = params->cArgs - named;
        if (params->cArgs < named || (params->cArgs && !params->rgvarg))
            return E_INVALIDARG;
        // Properties have no parameters in the table, so a get with a positional argument ends
        // here.
        if (positional > member.parameters.size())
            return DISP_E_BADPARAMCOUNT;
        // Null stands for a parameter that was left out; as_number and as_text both accept it.
        args.by_position.assign(member.parameters.size(), nullptr);
        // Positional arguments stand at the end of rgvarg, the first one last.
        for (UINT i = 0; i < positional; ++i) {
            // Named arguments come first in rgvarg. With three arguments of which one is named,
            // rgvarg[0] is the named one, the first positional is rgvarg[2] and the second
            // rgvarg[1].
            const VARIANT& v = params->rgvarg[params->cArgs - 1 - i];
            call.positional.push_back(show(v));
            args.by_position[i] = &v;
        }
        for (UINT i = 0; i < named; ++i) {
            const DISPID p = params->rgdispidNamedArgs[i];
            // The last condition catches a parameter given twice, by position and by name or by
            // name two times. The range is checked before p is used as an index.
            if (p < 0 || static_cast<size_t>(p) >= member.parameters.size() || args.by_position[p]) {
                if (wrong_argument)
                    *wrong_argument = i;
                return DISP_E_PARAMNOTFOUND;
            }
            const wchar_t* name = member.parameters[static_cast<size_t>(p)];
            call.named.emplace_back(utf8(name), show(params->rgvarg[i]));
            // Arguments holds pointers into the caller's array, which are good only until Invoke
            // returns.
            args.by_position[static_cast<size_t>(p)] = &params->rgvarg[i];
        }
    }

    // Refusals and triggers are matched by this text, for example "Document[a.docx].Save". The
    // member is spelled as in the table, not as the caller wrote it.
    const std::string key = path_ + "." + call.member;
    // Behind a dialog nobody sees: no answer until the process ends, or
    // until someone answers the dialog (cancelled).
    const auto hang = [&] {
        call.hung = true;
        // Recorded before the wait, so that a test can see the hung call while this thread is
        // still blocked.
        world_.record(call);
        const HANDLE events[] = {world_.ended_event, world_.answered_event};
        // WAIT_OBJECT_0 + 1 is the second handle, answered_event. If both are signalled the wait
        // reports the lower index, so the end of the process wins.
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_OBJECT_0 + 1) {
            if (info) {
                *info = EXCEPINFO{};
                info->scode = word_error(cancelled);
                describe(*info, L"The command was cancelled.");
            }
            return DISP_E_EXCEPTION;
        }
        return RPC_E_SERVER_DIED;
    };
    // A refusal comes before the behaviour, so the document stays untouched, and before the
    // triggers, so a refused call does not count towards them.
    if (const auto refusal = due(world_.refusals, key)) {
        call.refused = true;
        world_.record(call);
        // A bare refusal is a plain HRESULT, with no EXCEPINFO filled in.
        if (refusal->bare)
            return refusal->bare;
        if (info) {
            *info = EXCEPINFO{};
            info->scode = word_error(1234);
            if (refusal->deferred) {
                deferred_message = wide(refusal->message);
                // Only the code is given now; the caller must call this function to get source and
                // message.
                info->pfnDeferredFillIn = &fill_in;
            } else {
                describe(*info, wide(refusal->message));
            }
        }
        return DISP_E_EXCEPTION;
    }
    if (const auto trigger = due(world_.triggers, key)) {
        // A trigger without a name makes the call hang as behind a dialog.
        if (trigger->full_name.empty())
            return hang();
        // The user's document is opened before the call is answered and becomes the active one, so
        // an ActiveDocument call that sets this off already gets the new document.
        world_.open(trigger->full_name, true);
    }

    Answer answer = Request(world_, *this, member.name, kind, args).answer();
    // The behaviour itself can ask to hang, as Close does when it should save a read-only
    // document.
    if (answer.hang)
        return hang();
    // Noted before the value passes to the caller or is cleared below.
    call.gave_object = answer.value.vt == VT_DISPATCH;
    call.refused = answer.error != 0;
    world_.record(call);
    if (answer.error) {
        if (info) {
            *info = EXCEPINFO{};
            info->scode = word_error(answer.error);
            describe(*info, wide(answer.message));
        }
        return DISP_E_EXCEPTION;
    }
    // The value may hold a string or a reference to an object. The caller takes it over through
    // result; without result it has to be cleared here, or it would leak.
    if (result)
        *result = answer.value; // the caller owns it now
    else
        VariantClear(&answer.value);
    return S_OK;
}

// A null BSTR is a valid empty string. The stored length is used, so text after an embedded null
// character is kept.
std::string bstr_text(BSTR b) { return b ? utf8({b, SysStringLen(b)}) : std::string(); }

// The added reference belongs to the answer and is released by whoever clears the VARIANT, the
// caller or Invoke.
Answer give(Object* object)
{
    Answer a;
    a.value.vt = VT_DISPATCH;
    a.value.pdispVal = object;
    object->AddRef();
    return a;
}

Answer flag(bool on)
{
    Answer a;
    a.value.vt = VT_BOOL;
    // VARIANT_TRUE is -1, so a plain C++ true must not be stored here.
    a.value.boolVal = on ? VARIANT_TRUE : VARIANT_FALSE;
    return a;
}

Answer number(long n)
{
    Answer a;
    a.value.vt = VT_I4;
    a.value.lVal = n;
    return a;
}

// The string is allocated for the answer, and clearing the VARIANT frees it.
Answer text(const std::string& s)
{
    Answer a;
    a.value.vt = VT_BSTR;
    const std::wstring w = wide(s);
    a.value.bstrVal = SysAllocStringLen(w.data(), static_cast<UINT>(w.size()));
    return a;
}

// Gives the fallback for a missing argument or one that does not convert. Booleans convert too:
// True becomes -1 and False 0, so SaveChanges:=True is the same as -1 in Quit and Close.
long as_number(const VARIANT* v, long fallback)
{
    // Automation callers pass VT_ERROR for an optional argument they skip.
    if (!v || v->vt == VT_ERROR)
        return fallback;
    VARIANT converted;
    VariantInit(&converted);
    if (FAILED(VariantChangeType(&converted, const_cast<VARIANT*>(v), 0, VT_I4)))
        return fallback;
    return converted.lVal;
}

// Takes only a BSTR passed by value and converts nothing, so a number in place of a file name
// counts as no text.
std::optional<std::string> as_text(const VARIANT* v)
{
    if (!v || v->vt != VT_BSTR)
        return std::nullopt;
    return bstr_text(v->bstrVal);
}

// The name is moved into m, so what has to be built from m and not from the emptied parameter;
// this needs m to be initialised before what.
Request::Request(Word::Impl& world, Object& self, std::wstring member, Kind kind, const Arguments& args)
    : world(world), self(self), type(self.type()), doc(self.document()), place(self.place), m(std::move(member)),
      kind(kind), args(args), what(self.path() + "." + utf8(m))
{
}

// The child's path extends the path of its parent, which is what recorded calls and refusal keys
// are made of. The place tells its handlers which section it belongs to.
Answer Request::child(const std::string& child_type, const std::string& name, Document* d, Object::Place at) const
{
    Object* made = world.make(child_type, self.path() + "." + name, d);
    made->place = at;
    return give(made);
}

// Handles members that merely lead to another object of the same document. An empty result means
// that the member is none of these and the calling method goes on.
std::optional<Answer> Request::lead(std::initializer_list<std::pair<const wchar_t*, const char*>> leads) const
{
    for (const auto& [member, object_type] : leads)
        if (is(member))
            return child(object_type, utf8(m), doc);
    return std::nullopt;
}

// Leaves a trace of the change in the content, such as "[Document[a.docx].PageSetup.Orientation]"
// on a new line, so a written file shows what was done to it. Objects made without a document pass
// null, and nothing is marked.
void Request::changed(Document* d) const
{
    if (d) {
        d->saved = false;
        d->content += "\n[" + what + "]";
    }
}

Answer Request::no_member()
{
    return Answer::refused(no_such_member, "The requested member of the collection does not exist.");
}

Answer Request::answer()
{
    // Checked before any behaviour runs, so those methods can take a document they have to be
    // open. Objects without one, such as Application, skip this.
    if (doc && !doc->open)
        return Answer::refused(object_deleted, "Object has been deleted.");
    // Each type name leads to one method; collection and formatting serve two types each and can
    // tell them apart by type.
    static const std::map<std::string, Answer (Request::*)()> behaviours = {
        {"Application", &Request::application}, {"Documents", &Request::documents},
        {"Document", &Request::document},       {"Window", &Request::window},
        {"PageSetup", &Request::page_setup},    {"Paragraphs", &Request::paragraphs},
        {"Paragraph", &Request::paragraph},     {"HeaderFooter", &Request::header_footer},
        {"Sections", &Request::collection},     {"HeadersFooters", &Request::collection},
        {"Section", &Request::section},         {"Range", &Request::range},
        {"Font", &Request::formatting},         {"ParagraphFormat", &Request::formatting},
        {"Selection", &Request::selection},     {"Find", &Request::find},
        {"Replacement", &Request::replacement},
    };
    const auto it = behaviours.find(type);
    if (it == behaviours.end())
        return Answer::refused(would_prompt, "The fake has no behaviour for this member.");
    return (this->*it->second)();
}

} // namespace fake
