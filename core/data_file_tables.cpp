// Proxy, category, FTP-site, site-manager and live-broadcast records of the
// task data file.
#include <algorithm>

#include "core/data_file.h"
#include "core/data_file_records.h"
#include "core/settings.h"
#include "i18n/text_table.h"

namespace kv {

namespace {

// Bytes outside a to z, those above 127 included, come back unchanged whatever the locale, so only
// plain English letters are matched without regard to case.
char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has; with a shorter b it would run past the end.
bool SameTextAscii(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return UpperAscii(x) == UpperAscii(y);
           });
}

// Empty text counts as blank, since std::all_of holds for an empty range. Control characters count
// as blank too, and the cast to unsigned keeps bytes above 127 from comparing as negative numbers.
bool IsBlank(const std::string& text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

// Brings a stored byte back to 0 or 1, so a 2 in the file becomes 1 and later comparisons with 1
// hold.
uint8_t FlagOf(uint32_t value) {
    return value != 0 ? 1 : 0;
}

// After a default flag of 1 the entry becomes its group's default unless
// the browser's proxy serves that group.
void ApplyDefaultFlag(int32_t flag, int32_t groupUsesBrowser, const std::string& name,
                      std::string& defaultName) {
    if (flag != 1)
        return;
    // All three conditions are needed for the browser's proxy to win, so these settings must hold
    // their values before the proxy records are read.
    if (UseIEProxy == 1 && !g_IEProxyHost.empty() && groupUsesBrowser == 1)
        return;
    // Each flagged record overwrites the name, so among several records flagged for the same group
    // the one read last becomes the default.
    defaultName = name;
}

// The order of the calls is the file layout, and ReadSchedule must consume the fields in the same
// order. Text is not written because the reader rebuilds it from the other fields.
void WriteSchedule(ByteWriter& w, const TLBScheduleInfo& s) {
    w.U32(static_cast<uint32_t>(s.BroadcastID));
    w.Str2(s.Name);
    w.Flag(s.Enabled);
    w.U8(s.Kind);
    w.Str2(s.StartTime);
    w.Str2(s.EndTime);
    w.Str2(s.Date);
    w.Flag(s.EnableScheStop);
    w.Flag(s.StopAfterSize);
    w.U32(static_cast<uint32_t>(s.StopRecordSize));
    w.Flag(s.StopAfterLength);
    w.U32(static_cast<uint32_t>(s.StopRecordLength));
    w.U8(s.State);
    // No count precedes the weekday flags: the reader loops over its own WeekDays, so both sides
    // rely on the same number of days.
    for (uint8_t day : s.WeekDays)
        w.Flag(day);
}

// Kind, EndTime and Date exist only from version 11 on. For older files they keep the values the
// schedule came with, which is why the caller hands in freshly constructed schedules.
void ReadSchedule(ByteReader& in, uint8_t version, TLBScheduleInfo& s) {
    s.BroadcastID = in.I32();
    s.Name = in.Str2();
    s.Enabled = FlagOf(in.U8());
    if (version >= 11)
        s.Kind = static_cast<uint8_t>(in.U8());
    s.StartTime = in.Str2();
    if (version >= 11) {
        s.EndTime = in.Str2();
        s.Date = in.Str2();
    }
    s.EnableScheStop = FlagOf(in.U8());
    s.StopAfterSize = FlagOf(in.U8());
    s.StopRecordSize = in.I32();
    s.StopAfterLength = FlagOf(in.U8());
    s.StopRecordLength = in.I32();
    s.State = static_cast<uint8_t>(in.U8());
    for (uint8_t& day : s.WeekDays)
        day = FlagOf(in.U8());
    // Built last because it needs the kind, date, times and weekday flags, and the flags are the
    // final fields of the schedule.
    s.Text = ScheduleDescription(s.Kind, s.Date, s.StartTime, s.EndTime, s.WeekDays.data());
}

} // namespace

// --- proxies -----------------------------------------------------------

bool IsSavedProxy(const KVProxyInfo& p) {
    // The entry named like the browser's proxy is left out, and the comparison ignores case, so a
    // different spelling of that name is left out as well.
    return p.State != PROXY_STATE_DELETED && !SameTextAscii(p.Name, KVIEBrowserProxy);
}

// Looks the proxy up by number and does not apply IsSavedProxy, so a caller that wants deleted
// entries left out has to test for them first.
int32_t WriteProxyRecord(ByteWriter& out, int32_t number) {
    const KVProxyInfo* p = g_ProxyInfo.Find(number);
    if (p == nullptr)
        return 0;
    ByteWriter& w = out;
    // The start returned here goes back to EndRecord, which closes the record and gives the
    // result. Everything written in between belongs to the record, so the lookup that can return
    // early comes before it.
    const size_t start = w.BeginRecord(DATA_RECORD_MAX);
    w.Str2(p->Name);
    w.U8(static_cast<uint32_t>(p->Type));
    w.Str2(p->Server);
    w.U16(static_cast<uint32_t>(p->Port));
    w.U8(static_cast<uint32_t>(p->Authorization));
    w.Str2(p->User);
    // The password goes through StoredPassword here and through LoadedPassword in ReadProxyRecord;
    // the two calls must stay paired.
    w.Str2(StoredPassword(p->Password));
    w.U8(static_cast<uint32_t>(p->Reserved1));
    w.U8(static_cast<uint32_t>(p->Reserved2));
    w.U8(static_cast<uint32_t>(p->HttpDefault));
    w.U8(static_cast<uint32_t>(p->FtpDefault));
    w.U8(static_cast<uint32_t>(p->MmsDefault));
    w.U8(static_cast<uint32_t>(p->RtspDefault));
    w.U8(static_cast<uint32_t>(p->UsedInMultiProxy));
    w.U8(static_cast<uint32_t>(p->State));
    // Written without a version test because the writer produces just the current layout; the
    // reader expects these last two fields from version 5 on.
    w.Str2(p->LastVerifyTime);
    w.U8(p->VerifyResult);
    return w.EndRecord(start);
}

// Besides filling the record, this can change the four global default proxy names. The name is
// read first, so it is already set when the default flags are applied.
void ReadProxyRecord(ByteReader& in, uint8_t version, KVProxyInfo& p) {
    p.Name = in.Str2();
    p.Type = static_cast<int32_t>(in.U8());
    p.Server = in.Str2();
    p.Port = static_cast<int32_t>(in.U16());
    p.Authorization = static_cast<int32_t>(in.U8());
    p.User = in.Str2();
    p.Password = LoadedPassword(in.Str2());
    p.Reserved1 = static_cast<int32_t>(in.U8());
    p.Reserved2 = static_cast<int32_t>(in.U8());
    p.HttpDefault = static_cast<int32_t>(in.U8());
    ApplyDefaultFlag(p.HttpDefault, HttpUseIEProxy, p.Name, g_DefaultHttpProxy);
    p.FtpDefault = static_cast<int32_t>(in.U8());
    ApplyDefaultFlag(p.FtpDefault, FtpUseIEProxy, p.Name, g_DefaultFtpProxy);
    p.MmsDefault = static_cast<int32_t>(in.U8());
    ApplyDefaultFlag(p.MmsDefault, MmsUseIEProxy, p.Name, g_DefaultMmsProxy);
    p.RtspDefault = static_cast<int32_t>(in.U8());
    ApplyDefaultFlag(p.RtspDefault, RtspUseIEProxy, p.Name, g_DefaultRtspProxy);
    p.UsedInMultiProxy = static_cast<int32_t>(in.U8());
    p.State = static_cast<int32_t>(in.U8());
    // Records of older files end before these two fields; they then keep the values the caller's
    // record already had.
    if (version >= 5) {
        p.LastVerifyTime = in.Str2();
        p.VerifyResult = static_cast<uint8_t>(in.U8());
    }
}

// --- categories ----------------------------------------------------------

bool IsSavedCategory(const KVFileCategory& c) {
    // Only folder entries that are not removed are written, and the built-in key is compared with
    // exact case. The record therefore needs no kind or removed field, and ReadCategoryRecord sets
    // both itself.
    return c.Removed == 0 && c.Kind == CATEGORY_KIND_FOLDER && c.Key != "DOWNLOADED";
}

int32_t WriteCategoryRecord(ByteWriter& out, int32_t number) {
    const KVFileCategory* c = g_FileCategory.Find(number);
    if (c == nullptr)
        return 0;
    ByteWriter& w = out;
    const size_t start = w.BeginRecord(DATA_RECORD_MAX);
    w.Str2(c->Name);
    w.Str2(c->ExtraText);
    // Both IDs take 16 bits in the file, so the reader gets back values from 0 to 65535.
    w.U16(static_cast<uint32_t>(c->ParentID));
    w.U16(static_cast<uint32_t>(c->ID));
    w.Str2(c->Key);
    w.U16(static_cast<uint32_t>(c->ExtraValue));
    w.Str2(c->Folder);
    w.Str2(c->Memo);
    return w.EndRecord(start);
}

void ReadCategoryRecord(ByteReader& in, uint8_t version, int32_t tableLength, KVFileCategory& c) {
    c.Name = in.Str2();
    c.ExtraText = in.Str2();
    c.ParentID = static_cast<int32_t>(in.U16());
    c.ID = static_cast<int32_t>(in.U16());
    // The two stored numbers are consumed even for old files, because the reader must move past
    // them to reach the key; only then are they replaced. With a tableLength of 12 the category
    // gets ID 12 under parent 1.
    if (version < 7) {
        c.ParentID = 1;
        c.ID = tableLength;
    }
    c.Key = in.Str2();
    c.ExtraValue = static_cast<int32_t>(in.U16());
    c.Folder = in.Str2();
    // An empty folder is never kept: the default folder takes its place, so a later save writes
    // that folder instead of the empty text.
    if (c.Folder.empty())
        c.Folder = kDefaultCategoryFolder;
    c.Memo = in.Str2();
    c.Kind = CATEGORY_KIND_FOLDER;
    // The condition covers both tests: a file older than version 2 or an empty key gives -1,
    // anything else 0. IsSavedCategory rejects a nonzero value, so such a category is not written
    // again.
    c.Removed = version < 2 || c.Key.empty() ? -1 : 0;
}

// --- FTP sites -----------------------------------------------------------

bool IsSavedSite(const KVSiteInfo& s) {
    return !IsRemovedSite(s);
}

// The record holds the seven fields in the order ReadSiteRecord consumes them. State is not among
// them.
int32_t WriteSiteRecord(ByteWriter& out, int32_t number) {
    const KVSiteInfo* s = g_FtpSiteInfo.Find(number);
    if (s == nullptr)
        return 0;
    ByteWriter& w = out;
    const size_t start = w.BeginRecord(DATA_RECORD_MAX);
    w.Str2(s->Text1);
    w.Str2(s->Host);
    w.U16(static_cast<uint32_t>(s->Port));
    w.U8(static_cast<uint32_t>(s->Number));
    w.Str2(s->Text2);
    w.Str2(s->Text3);
    w.Str2(s->Text4);
    return w.EndRecord(start);
}

// The version is not used: the layout is read the same way for every file version. State is not
// stored, so it is set to 0 at the end.
void ReadSiteRecord(ByteReader& in, uint8_t /*version*/, KVSiteInfo& s) {
    s.Text1 = in.Str2();
    s.Host = in.Str2();
    s.Port = static_cast<int32_t>(in.U16());
    s.Number = static_cast<int32_t>(in.U8());
    s.Text2 = in.Str2();
    s.Text3 = in.Str2();
    s.Text4 = in.Str2();
    s.State = 0;
}

// --- site manager --------------------------------------------------------

bool IsSavedSiteManagerEntry(const TSiteManagerInfo& e) {
    // An entry whose host is empty or holds nothing but spaces and control characters is not
    // saved, even if its other fields are filled.
    return e.ID != SITE_MANAGER_ID_REMOVED && !IsBlank(e.Host);
}

int32_t WriteSiteManagerRecord(ByteWriter& out, int32_t number) {
    const TSiteManagerInfo* e = g_SiteManagerInfo.Find(number);
    if (e == nullptr)
        return 0;
    ByteWriter& w = out;
    const size_t start = w.BeginRecord(DATA_RECORD_MAX);
    w.Str2(e->Host);
    w.Str2(e->Memo);
    // The three groups are written in this fixed order with five fields each and no marker between
    // them, so ReadSiteManagerRecord has to walk them in the same order.
    for (const TSiteGroupInfo* g : {&e->Http, &e->Ftp, &e->Stream}) {
        w.U8(g->Login);
        w.Str2(g->User);
        w.Str2(StoredPassword(g->Password));
        w.U8(g->LimitFlag);
        // The limit is stored in one byte. Clamping turns 300 into 255 and -1 into 0, where
        // keeping just the low byte would turn 300 into 44.
        w.U8(static_cast<uint32_t>(std::clamp(g->MaxConnections, 0, 255)));
    }
    w.Str2(e->HttpProxy);
    w.Str2(e->FtpProxy);
    w.Str2(e->MmsProxy);
    w.Str2(e->RtspProxy);
    return w.EndRecord(start);
}

void ReadSiteManagerRecord(ByteReader& in, uint8_t /*version*/, TSiteManagerInfo& e) {
    e.Host = in.Str2();
    e.Memo = in.Str2();
    for (TSiteGroupInfo* g : {&e.Http, &e.Ftp, &e.Stream}) {
        g->Login = static_cast<uint8_t>(in.U8());
        g->User = in.Str2();
        g->Password = LoadedPassword(in.Str2());
        g->LimitFlag = static_cast<uint8_t>(in.U8());
        g->MaxConnections = static_cast<int32_t>(in.U8());
        // The connection count is not part of the record, so it starts at 0 after loading.
        g->ConnectionCount = 0;
    }
    e.HttpProxy = in.Str2();
    e.FtpProxy = in.Str2();
    e.MmsProxy = in.Str2();
    e.RtspProxy = in.Str2();
    // The ID is not stored either; each entry read gets 0, whatever it held when it was saved.
    e.ID = 0;
}

// --- live broadcasts -----------------------------------------------------

bool IsSavedLiveBroadcast(int32_t index, const TLiveBroadcaseInfo& e) {
    // The built-in entries are recognised by their position in the table. They are not written,
    // since SetBuiltInLiveBroadcasts creates them.
    return index > LB_ID_LAST_BUILT_IN && e.State != LB_STATE_DELETED;
}

void SetBuiltInLiveBroadcasts() {
    // The table is emptied first so that the built-in entries come first and their IDs, counted
    // from 1, follow the order in which they are appended.
    g_LiveBroadcastInfo.Clear();
    for (int32_t n = 1; n <= LB_ID_LAST_BUILT_IN; ++n) {
        TLiveBroadcaseInfo e;
        e.Kind = LB_KIND_GROUP;
        e.ParentID = 0;
        e.ID = n;
        // Only two of the entries get a name here; the others keep the name of a newly constructed
        // entry.
        if (n == LB_ID_LIVE_BROADCAST)
            e.Name = Text(TextId::KV21String10);
        else if (n == LB_ID_FAVORITES)
            e.Name = Text(TextId::KV50String10);
        g_LiveBroadcastInfo.Append(std::move(e));
    }
}

// A one-time schedule gives its label, the date and the times; a weekly one gives its label, the
// names of the marked days and the times. With only the first and third flags set, the texts
// String33 and String35 appear. weekDays must point to at least seven flags.
std::string ScheduleDescription(uint8_t kind, const std::string& date, const std::string& start,
                                const std::string& end, const uint8_t* weekDays) {
    // Begins with a space, so both forms below can append it directly to the text before it.
    const std::string times =
        " " + Text(TextId::UL001) + " " + start + " " + Text(TextId::UL002) + " " + end;
    if (kind == SCHEDULE_KIND_ONCE)
        return Text(TextId::KV54String2) + " " + date + times;
    // Any other kind has no description and gives empty text, even when a date or times are filled
    // in.
    if (kind != SCHEDULE_KIND_WEEKLY)
        return "";
    static constexpr TextId kDays[7] = {
        TextId::KV31String33, TextId::KV31String34, TextId::KV31String35, TextId::KV31String36,
        TextId::KV31String37, TextId::KV31String38, TextId::KV31String39};
    std::string text = Text(TextId::KV54String3);
    for (int i = 0; i < 7; ++i)
        if (weekDays[i] != 0)
            text += " " + Text(kDays[i]);
    return text + times;
}

int32_t WriteLiveBroadcastRecord(ByteWriter& out, int32_t number) {
    // The first entry is refused here by its number alone; leaving out the remaining built-in
    // entries is the task of IsSavedLiveBroadcast.
    if (number <= 1)
        return 0;
    const TLiveBroadcaseInfo* e = g_LiveBroadcastInfo.Find(number);
    if (e == nullptr)
        return 0;
    ByteWriter& w = out;
    const size_t start = w.BeginRecord(DATA_RECORD_MAX);
    w.U8(e->Kind);
    w.U32(static_cast<uint32_t>(e->ParentID));
    w.U32(static_cast<uint32_t>(e->ID));
    w.Str2(e->Name);
    w.Str2(e->Location);
    w.Str2(e->Memo);
    // The count stands before the schedules in the file, so the ones to be written are counted in
    // a pass of their own. Both loops must use the same test: with three schedules of which one is
    // deleted, the count is 2 and two follow.
    uint32_t schedules = 0;
    for (const TLBScheduleInfo& s : e->Schedules)
        schedules += s.State != LB_SCHEDULE_DELETED ? 1 : 0;
    w.U32(schedules);
    for (const TLBScheduleInfo& s : e->Schedules)
        if (s.State != LB_SCHEDULE_DELETED)
            WriteSchedule(w, s);
    w.Flag(e->EnableScheStart);
    w.Str2(e->StartTime);
    w.Str2(e->EndTime);
    w.Str2(e->ScheduleDate);
    w.U8(e->ScheduleKind);
    w.Flag(e->EnableScheStop);
    w.Flag(e->StopAfterSize);
    w.U32(static_cast<uint32_t>(e->StopRecordSize));
    w.Flag(e->StopAfterLength);
    w.U32(static_cast<uint32_t>(e->StopRecordLength));
    w.Flag(e->OverwriteRule);
    w.Str2(e->LocalFileName);
    w.Flag(e->NewFileRule);
    // The state is written as it is at the moment of the save, but ReadLiveBroadcastRecord
    // discards it.
    w.U8(e->State);
    for (uint8_t day : e->WeekDays)
        w.Flag(day);
    w.Flag(e->ShowInCategory);
    w.U32(static_cast<uint32_t>(e->RecordQuan));
    w.Str2(e->SaveFolder);
    w.Str2(e->SaveLocalFile);
    w.U32(static_cast<uint32_t>(e->RecordQuan2));
    w.Str2(e->Spare1);
    w.Str2(e->Spare2);
    w.Str2(e->Spare3);
    w.Str2(e->Spare4);
    w.U32(static_cast<uint32_t>(e->MultiUrls.size()));
    // Each address uses the Str4 form for its URL, unlike the Str2 texts of the rest of the
    // record, and the reader must match that.
    for (const TLiveLocatonMultiURLs& u : e->MultiUrls) {
        w.U32(static_cast<uint32_t>(u.Tag));
        w.U32(static_cast<uint32_t>(u.UrlID));
        w.U32(static_cast<uint32_t>(u.ParentUrlID));
        w.Str4(u.Url);
        w.U8(u.HasChildren);
        w.U8(u.Record);
    }
    w.U8(e->MmsHttpStream);
    w.U8(e->MmsRTSPStream);
    w.Flag(e->AutoChangeURL);
    w.Str2(e->UrlRulePrefix);
    w.Str2(e->UrlRuleSuffix);
    w.U8(e->UrlRuleDate);
    w.U32(static_cast<uint32_t>(e->UrlRuleDateOffset));
    w.Flag(e->Favorite);
    return w.EndRecord(start);
}

// Fields that a version lacks are not touched, so the entry handed in should be freshly
// constructed; otherwise values of an earlier use would remain.
void ReadLiveBroadcastRecord(ByteReader& in, uint8_t version, TLiveBroadcaseInfo& e) {
    const auto from = [version](int first) { return version >= first; };
    e.Kind = static_cast<uint8_t>(in.U8());
    if (e.Kind == LB_KIND_CHANNEL)
        ++g_LBChannelQuan;
    e.ParentID = in.I32();
    e.ID = in.I32();
    if (!from(8)) {
        // IDs of files older than version 8 move up by ten, past the built-in entries: 3 becomes
        // 13. The sum is formed unsigned because overflow of a signed addition would be undefined.
        e.ID = static_cast<int32_t>(static_cast<uint32_t>(e.ID) + 10);
        if (e.ParentID <= 1)
            e.ParentID += 10;
    }
    e.Name = in.Str2();
    e.Location = in.Str2();
    e.Memo = in.Str2();
    if (from(6)) {
        // The count is checked before the vector is sized. With 52 bytes left, at most two
        // schedules are accepted.
        const uint32_t count = in.U32();
        // Every schedule takes at least 26 bytes: a count beyond the
        // record's remaining bytes is damage, not a reason to allocate.
        if (count > in.Remaining() / 26)
            throw ByteReadError("schedule count past the record");
        e.Schedules.assign(count, TLBScheduleInfo{});
        e.ScheduleQuan = static_cast<int32_t>(count);
        for (TLBScheduleInfo& s : e.Schedules)
            ReadSchedule(in, version, s);
    }
    e.EnableScheStart = FlagOf(in.U8());
    e.StartTime = in.Str2();
    if (from(11)) {
        e.EndTime = in.Str2();
        e.ScheduleDate = in.Str2();
        e.ScheduleKind = static_cast<uint8_t>(in.U8());
    }
    e.EnableScheStop = FlagOf(in.U8());
    e.StopAfterSize = FlagOf(in.U8());
    e.StopRecordSize = in.I32();
    e.StopAfterLength = FlagOf(in.U8());
    e.StopRecordLength = in.I32();
    e.OverwriteRule = FlagOf(in.U8());
    e.LocalFileName = in.Str2();
    e.NewFileRule = FlagOf(in.U8());
    // The byte has to be consumed to reach the weekday flags, but its value is dropped: after
    // loading, an entry is idle even if it was active when saved.
    in.U8(); // the state at the save
    e.State = LB_STATE_IDLE;
    if (from(11))
        for (uint8_t& day : e.WeekDays)
            day = FlagOf(in.U8());
    e.ShowInCategory = FlagOf(in.U8());
    e.RecordQuan = in.I32();
    e.SaveFolder = in.Str2();
    // An entry without a folder takes the default download folder, so that setting must be loaded
    // before this record is read.
    if (e.SaveFolder.empty())
        e.SaveFolder = DefaultDownToPath;
    e.SaveLocalFile = in.Str2();
    // A negative stored number is raised to 0.
    e.RecordQuan2 = std::max(in.I32(), 0);
    e.Spare1 = in.Str2();
    e.Spare2 = in.Str2();
    e.Spare3 = in.Str2();
    e.Spare4 = in.Str2();
    const uint32_t urls = in.U32();
    // Every alternative URL takes at least 18 bytes.
    if (urls > in.Remaining() / 18)
        throw ByteReadError("URL count past the record");
    e.MultiUrls.assign(urls, TLiveLocatonMultiURLs{});
    e.MultiUrlQuan = static_cast<int32_t>(urls);
    for (TLiveLocatonMultiURLs& u : e.MultiUrls) {
        u.Tag = in.I32();
        u.UrlID = in.I32();
        u.ParentUrlID = in.I32();
        u.Url = in.Str4();
        u.HasChildren = static_cast<uint8_t>(in.U8());
        u.Record = static_cast<uint8_t>(in.U8());
    }
    e.MmsHttpStream = static_cast<uint8_t>(in.U8());
    e.MmsRTSPStream = static_cast<uint8_t>(in.U8());
    // The URL rule came with version 6, the same version as the schedule list, and the favorite
    // mark below with version 8.
    if (from(6)) {
        e.AutoChangeURL = FlagOf(in.U8());
        e.UrlRulePrefix = in.Str2();
        e.UrlRuleSuffix = in.Str2();
        e.UrlRuleDate = static_cast<uint8_t>(in.U8());
        e.UrlRuleDateOffset = in.I32();
    }
    if (from(8))
        e.Favorite = FlagOf(in.U8());
    // The entry's own schedule is described last, when its weekday flags and times have been read.
    // For files older than version 11 the kind, date and end time are those of the entry as passed
    // in.
    e.ScheduleText = ScheduleDescription(e.ScheduleKind, e.ScheduleDate, e.StartTime, e.EndTime,
                                         e.WeekDays.data());
}

} // namespace kv
