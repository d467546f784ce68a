/*
 * Runs THttpCli against servers on the loopback address and checks its URL, date and encoding
 * helpers directly. A typical request test starts a peer, points the client's URL at the peer's
 * port and constructs a RequestRun, which performs the whole request and keeps the events, the
 * body and the exception for comparison. What the peer captured is split by Lines, so header lines
 * can be compared exactly. RequestRun installs its own handlers for five events, so a test sets
 * handlers for other events before constructing it. The tests at the end fetch a random file from
 * nginx, also through proxies where these are installed.
 */
#include "engine/http_client.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/receive_buffer.h"
#include "platform/date_time.h"
#include "testsupport/debian_peers.h"
#include "testsupport/net_util.h"
#include "testsupport/tcp_peer.h"
#include "testsupport/temp_dir.h"

namespace kv {
namespace {

using namespace std::chrono_literals;

// The path is appended as it stands, so an empty one gives a URL that ends at the port.
std::string Local(uint16_t port, const std::string& path = "/") {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

// Splits a captured request into its lines (without CR LF).
std::vector<std::string> Lines(const std::string& request) {
    std::vector<std::string> out;
    size_t pos = 0;
    // A request "A", CR LF, CR LF gives "A" and "": the blank line ending the header is kept as an
    // empty last element. When the last piece has no CR LF, pos ends up past the size, which also
    // stops the loop.
    while (pos < request.size()) {
        size_t end = request.find("\r\n", pos);
        if (end == std::string::npos)
            end = request.size();
        out.push_back(request.substr(pos, end - pos));
        pos = end + 2;
    }
    return out;
}

// Runs a GET and records the events; the exception, if any, is kept.
struct RequestRun {
    std::string body;
    // Counters rather than flags, so that an event reported twice shows up as 2.
    int doc_begin = 0, doc_end = 0, request_done = 0;
    uint16_t done_error = 0;
    std::vector<std::string> commands;
    bool raised = false;
    // This can differ from done_error: a refused connection raises 404 while OnRequestDone gets
    // 10061.
    uint16_t raised_code = 0;
    std::string raised_msg;

    // The request runs to its end inside the constructor. The handlers capture this and stay
    // installed afterwards, so the client may run again only after they are replaced, as the next
    // RequestRun on it does.
    explicit RequestRun(THttpCli& http, THttpRequest kind = HTTP_REQUEST_GET) {
        http.OnDocBegin = [this](THttpCli&) { ++doc_begin; };
        // A piece is given by pointer and length, so it may contain zero bytes.
        http.OnDocData = [this](THttpCli&, const char* b, int32_t n) { body.append(b, n); };
        http.OnDocEnd = [this](THttpCli&) { ++doc_end; };
        http.OnRequestDone = [this](THttpCli&, THttpRequest, uint16_t e) {
            ++request_done;
            done_error = e;
        };
        http.OnCommand = [this](THttpCli&, std::string& s) { commands.push_back(s); };
        try {
            http.RequestAndWait(kind);
        } catch (const EHttpException& e) {
            // A failure is kept instead of failing the test, as many tests expect one; exceptions
            // of other types pass through.
            raised = true;
            raised_code = e.ErrorCode;
            raised_msg = e.what();
        }
    }
};

TEST(HttpUrl, ParseHttpUrlCases) {
    struct Row {
        const char* url;
        // Handed to the parser through path. With the base /a/c/d the last segment d is dropped
        // first and ".." then removes c, so "../b" gives /a/b and "../../b" gives /b.
        const char* base;
        // The scheme is reported in the case it was written in. A host or an absolute path without
        // one gives "http", but a bare host and port, as in a proxy setting, leaves it empty.
        const char* proto;
        const char* user;
        // The login is split at its first colon, so "ann:s3:cr" has the password "s3:cr".
        const char* pass;
        const char* host;
        const char* port;
        // An empty URL clears the path even when a base was given.
        const char* path;
    } rows[] = {
        {"HTTP://Host:81/p?q", "", "HTTP", "", "", "Host", "81", "/p?q"},
        {"host/r?u=http://other", "", "http", "", "", "host", "", "/r?u=http://other"},
        {"../b", "/a/c/d", "", "", "", "", "", "/a/b"},
        {"../../b", "/a/c/d", "", "", "", "", "", "/b"},
        {"./x", "/a/c/d", "", "", "", "", "", "/a/c/x"},
        {"http://ann:s3:cr@files.example:8080", "", "http", "ann", "s3:cr", "files.example", "8080",
         ""},
        {"/just/a/path", "", "http", "", "", "", "", "/just/a/path"},
        {"proxy:3128", "", "", "", "", "proxy", "3128", ""},
        {"ftp://u@h/f", "", "ftp", "u", "", "h", "", "/f"},
        {"", "/keep", "", "", "", "", "", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.url);
        // path is both input and output: it goes in as the base and comes back as the parsed path.
        std::string proto, user, pass, host, port, path = r.base;
        ParseHttpUrl(r.url, proto, user, pass, host, port, path);
        EXPECT_EQ(r.proto, proto);
        EXPECT_EQ(r.user, user);
        EXPECT_EQ(r.pass, pass);
        EXPECT_EQ(r.host, host);
        EXPECT_EQ(r.port, port);
        EXPECT_EQ(r.path, path);
    }
}

TEST(HttpUrl, SmallRoutines) {
    // The slash inside the query does not count; cutting at the last slash of the whole text would
    // keep "file?x=/".
    EXPECT_EQ("http://h/dir/", BaseOfUrl("http://h/dir/file?x=/y"));
    EXPECT_EQ("", BaseOfUrl("nothing"));
    EXPECT_EQ("a.htm", ReplaceExtension("a.exe", "htm"));
    // A name without an extension gets one appended.
    EXPECT_EQ("a.htm", ReplaceExtension("a", "htm"));
    // 2004-05-06 was a Thursday; the time is written as it is.
    EXPECT_EQ("Thu, 06 May 2004 09:08:07",
              FormatHttpDate(plat::EncodeDateTime({2004, 5, 6, 9, 8, 7, 0})));
    // Kind 1 is Base64: the six bytes of "ann:pw" give eight characters, without padding.
    EXPECT_EQ("YW5uOnB3", EncodeText(1, "ann:pw"));
    // The first character is the length, 32 + 3 = "#". The 24 bits of "Cat" split into 16, 54, 5
    // and 52, and adding 32 to each gives "0V%T".
    EXPECT_EQ("#0V%T", EncodeText(0, "Cat")); // uuencoded line
    // The header name and the scheme stay readable, so a log still shows that a login was sent.
    EXPECT_EQ("Authorization: Basic ********", HttpLogLine("Authorization: Basic YW5uOnB3"));
    EXPECT_EQ("Proxy-Authorization: Basic ********",
              HttpLogLine("Proxy-Authorization: Basic YW5uOnB3"));
    EXPECT_EQ("Host: h", HttpLogLine("Host: h"));
}

// Content-Length must stay equal to the five bytes of the body, as the checks on ContentLength and
// on the received body depend on it.
const char kOk[] = "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\nhello";

TEST(HttpClient, RequestHeaderLinesInOrderWithOpenEndedRange) {
    test::CapturePeer peer{std::string(kOk)};
    THttpCli http;
    http.URL = Local(peer.port(), "/dir/file.bin?x=1");
    http.Sender = "me@example";
    http.Reference = "http://ref/";
    http.AcceptLanguage = "en";
    http.Icy_MetaData = "1";
    http.PlayerCookie = "pc";
    http.Bandwidth = 2000;
    http.ClientID = "cid";
    http.GUID = "{g}";
    http.RegionData = "rd";
    http.SupportsMaximumASMBandwidth = "1";
    http.HTTPStream = 1;
    http.Accept_Encoding = "gzip";
    // This is a separate field from AcceptLanguage above; its text must not turn up in the
    // request, where the expected line carries "en".
    http.Accept_Language = "never-sent";
    http.xClientGUID = "{x}";
    http.Pragmarate = "1.0";
    http.NoCache = true;
    // The time is sent with GMT appended and without a shift: 9:08:07 goes in and 09:08:07 GMT
    // comes out.
    http.ModifiedSince = plat::EncodeDateTime({2004, 5, 6, 9, 8, 7, 0});
    http.Username = "ann";
    http.Password = "pw";
    http.Cookie = "a=b";
    // The range is text, so "0" differs from an empty field: it asks for "bytes=0-", with the end
    // left open.
    http.ContentRangeBegin = "0";
    RequestRun run(http);
    ASSERT_FALSE(run.raised) << run.raised_msg;
    ASSERT_EQ(1u, peer.requests().size());
    // The vectors are compared whole, so the order of the lines counts as well. The empty last
    // element is the blank line that ends the header.
    std::vector<std::string> expected = {
        "GET /dir/file.bin?x=1 HTTP/1.0",
        "From: me@example",
        "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*",
        "Referer: http://ref/",
        "Accept-Language: en",
        "User-Agent: Mozilla/3.0 (compatible)",
        "Icy-MetaData: 1",
        "PlayerCookie: pc",
        "Bandwidth: 2000",
        "ClientID: cid",
        "GUID: {g}",
        "RegionData: rd",
        "SupportsMaximumASMBandwidth: 1",
        "Connection: Keep-Alive",
        "Accept-Encoding: gzip",
        "Pragma: xClientGUID={x}",
        "Pragma: no-cache,rate=1.0",
        "Host: 127.0.0.1:" + std::to_string(peer.port()),
        "Pragma: no-cache",
        "If-Modified-Since: Thu, 06 May 2004 09:08:07 GMT",
        "Authorization: Basic YW5uOnB3",
        "Cookie: a=b",
        "Range: bytes=0-",
        "",
    };
    EXPECT_EQ(expected, Lines(peer.requests()[0]));
    // OnCommand sees the same lines that went over the wire, the blank one included.
    EXPECT_EQ(expected, run.commands);
    EXPECT_EQ("", http.ContentRangeBegin); // consumed by the request
    EXPECT_EQ("hello", run.body);
    EXPECT_EQ(200, http.StatusCode);
    EXPECT_EQ("OK", http.ReasonPhrase);
    EXPECT_EQ(5, http.ContentLength);
    // The name is the last segment of the path, without the query.
    EXPECT_EQ("file.bin", http.DocumentName);
    EXPECT_EQ(1, run.request_done);
    EXPECT_EQ(HTTP_STATE_READY, http.State);

    // The plainest request: no optional line, "Connection: Close".
    THttpCli plain;
    // Without a path the request asks for "/", and since there is no last segment the document
    // gets the name document.htm.
    plain.URL = Local(peer.port(), "");
    // Accept and Agent have defaults, which the first request sent although the test had not set
    // them; cleared, their lines disappear.
    plain.Accept.clear();
    plain.Agent.clear();
    // With the value 1 the first request said Keep-Alive; 2 gives Close.
    plain.HTTPStream = 2;
    RequestRun run2(plain);
    ASSERT_EQ(2u, peer.requests().size());
    EXPECT_EQ(
        (std::vector<std::string>{"GET / HTTP/1.0", "Connection: Close",
                                  "Host: 127.0.0.1:" + std::to_string(peer.port()), ""}),
        Lines(peer.requests()[1]));
    EXPECT_EQ("document.htm", plain.DocumentName);
}

TEST(HttpClient, ThroughAnHttpProxyTheRequestNamesTheWholeUrl) {
    // The peer plays the proxy, so files.example is not looked up or contacted.
    test::CapturePeer proxy{std::string(kOk)};
    THttpCli http;
    http.URL = "http://ann:pw@files.example:81/a/b.zip?x=1";
    http.Proxy = "127.0.0.1:" + std::to_string(proxy.port());
    http.ProxyUsername = "px";
    http.ProxyPassword = "pp";
    RequestRun run(http);
    ASSERT_FALSE(run.raised) << run.raised_msg;
    ASSERT_EQ(1u, proxy.requests().size());
    std::vector<std::string> lines = Lines(proxy.requests()[0]);
    // The request line names scheme, host and port for the proxy but leaves out the login of the
    // URL, which travels in the Authorization line instead.
    EXPECT_EQ("GET http://files.example:81/a/b.zip?x=1 HTTP/1.0", lines[0]);
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), "Host: files.example:81"));
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(),
                                     "Authorization: Basic " + EncodeText(1, "ann:pw")));
    EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(),
                                     "Proxy-Authorization: Basic " + EncodeText(1, "px:pp")));
    EXPECT_EQ("b.zip", http.DocumentName);
}

// The Host line names the URL's port unless it is the default one.
TEST(HttpClient, HostLineCarriesThePortUnlessItIs80) {
    test::CapturePeer proxy{std::string(kOk)};
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://files.example/a.zip", "Host: files.example"},
        {"http://files.example:80/a.zip", "Host: files.example"},
        {"http://files.example:8080/a.zip", "Host: files.example:8080"},
    };
    for (const auto& [url, host] : cases) {
        THttpCli http;
        http.URL = url;
        http.Proxy = "127.0.0.1:" + std::to_string(proxy.port());
        RequestRun run(http);
        ASSERT_FALSE(run.raised) << run.raised_msg;
        // One peer serves all three cases and keeps their requests, so the last one belongs to
        // this pass.
        const std::vector<std::string> lines = Lines(proxy.requests().back());
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), host)) << url;
    }
}

// Replies by request number: redirects first, then a document.
std::string Redirect(const std::string& location) {
    // The location is inserted as it is, so callers can pass an absolute URL, an absolute path or
    // a relative name.
    return "HTTP/1.0 302 Found\r\nLocation: " + location + "\r\n\r\n";
}

TEST(HttpClient, FollowsRedirectsAndKeepsTheLoginToItsHost) {
    // The reply function needs the peer's own port, which is known only after the peer is
    // constructed. It is captured by reference and filled in before the first request is sent.
    uint16_t port = 0;
    test::CapturePeer peer([&port](int i, const std::string&) -> std::string {
        switch (i) {
        case 0:
            return Redirect("/new/place"); // same host, new path
        case 1:
            return Redirect("other"); // relative to /new/
        case 2:                       // a header without status
            // A Location line is followed even when the status is 200.
            return "HTTP/1.0 200 OK\r\nLocation: http://localhost:" + std::to_string(port) +
                   "/far\r\n\r\n";
        default:
            return kOk;
        }
    });
    port = peer.port();
    THttpCli http;
    http.URL = Local(port, "/old");
    http.Username = "ann";
    http.Password = "pw";
    int location_changes = 0;
    http.OnLocationChange = [&](THttpCli&) { ++location_changes; };
    RequestRun run(http);
    ASSERT_FALSE(run.raised) << run.raised_msg;
    auto requests = peer.requests();
    ASSERT_EQ(4u, requests.size());
    EXPECT_EQ("GET /new/place HTTP/1.0", Lines(requests[1])[0]);
    EXPECT_EQ("GET /new/other HTTP/1.0", Lines(requests[2])[0]);
    EXPECT_EQ("GET /far HTTP/1.0", Lines(requests[3])[0]);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(std::string::npos, requests[i].find("Authorization: Basic"));
    EXPECT_EQ(std::string::npos, requests[3].find("Authorization")); // another host
    EXPECT_NE(std::string::npos,
              requests[3].find("Host: localhost:" + std::to_string(port) + "\r\n"));
    EXPECT_EQ(3, location_changes);
    EXPECT_EQ("http://localhost:" + std::to_string(port) + "/far", http.Location);
    EXPECT_EQ("hello", run.body);
    // The chain of four requests counts as one request for the caller, with a single
    // OnRequestDone.
    EXPECT_EQ(1, run.request_done);
}

TEST(HttpClient, RedirectLoopEndsAtTheCap) {
    test::CapturePeer peer{Redirect("/again")};
    THttpCli http;
    http.URL = Local(peer.port(), "/start");
    RequestRun run(http);
    // The first request plus kMaxRedirects followed ones; the redirect in the last answer is the
    // one refused.
    EXPECT_EQ(static_cast<size_t>(THttpCli::kMaxRedirects + 1), peer.requests().size());
    EXPECT_TRUE(run.raised);
    EXPECT_EQ(404, run.raised_code);
    EXPECT_EQ("Too many redirects", run.raised_msg);
    EXPECT_EQ(HTTP_ERROR_TOO_MANY_REDIRECTS, run.done_error);
}

// A redirect target is asked for the same range as the first URL; the
// range is consumed by the request as a whole.
TEST(HttpClient, RedirectedRequestAsksForTheSameRange) {
    test::CapturePeer peer(
        [](int i, const std::string&) -> std::string { return i == 0 ? Redirect("/moved") : kOk; });
    THttpCli http;
    http.URL = Local(peer.port(), "/x");
    http.ContentRangeBegin = "5000";
    RequestRun run(http);
    auto requests = peer.requests();
    ASSERT_EQ(2u, requests.size());
    for (const std::string& request : requests)
        EXPECT_NE(std::string::npos, request.find("\r\nRange: bytes=5000-\r\n"));
    // The final answer is a plain 200 without a Content-Range, so nothing refills the two fields
    // after the request has used them up.
    EXPECT_EQ("", http.ContentRangeBegin);
    EXPECT_EQ("", http.ContentRangeEnd);
}

TEST(HttpClient, PostRedirectedBecomesGet) {
    test::CapturePeer peer(
        [](int i, const std::string&) -> std::string { return i == 0 ? Redirect("/done") : kOk; });
    THttpCli http;
    THttpMemoryStream body("a=1&b=2");
    // The client gets a pointer to the stream, so body has to outlive the request.
    http.SendStream = &body;
    http.URL = Local(peer.port(), "/form");
    RequestRun run(http, HTTP_REQUEST_POST);
    auto requests = peer.requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("POST /form HTTP/1.0", Lines(requests[0])[0]);
    EXPECT_NE(std::string::npos,
              requests[0].find("Content-Type: application/x-www-form-urlencoded"));
    // "a=1&b=2" is seven bytes long, which is also the SentCount checked after the redirect: the
    // GET neither adds to it nor clears it.
    EXPECT_NE(std::string::npos, requests[0].find("Content-Length: 7\r\n"));
    EXPECT_EQ("GET /done HTTP/1.0", Lines(requests[1])[0]);
    EXPECT_EQ(7, http.SentCount);

    THttpCli idle;
    // Without a SendStream the exception comes from StartRequest itself, before any waiting.
    EXPECT_THROW(idle.StartRequest(HTTP_REQUEST_POST), EHttpException); // nothing to post
}

TEST(HttpClient, AbortInLocationChangeFollowsNothing) {
    test::CapturePeer peer{Redirect("/elsewhere")};
    THttpCli http;
    http.URL = Local(peer.port(), "/x");
    // The handler runs before the new location is requested, so an abort from inside it must leave
    // the peer with one request.
    http.OnLocationChange = [](THttpCli& h) { h.AbortRequest(); };
    RequestRun run(http);
    EXPECT_EQ(1u, peer.requests().size());
    EXPECT_TRUE(run.raised);
    EXPECT_EQ("Connection aborted on request", run.raised_msg);
    EXPECT_EQ(HTTP_ERROR_ABORTED, run.done_error);
}

// An abort handed over while the redirect's next step is already posted
// ends the request there: the redirect is not followed afterwards.
TEST(HttpClient, AbortArrivingBeforeTheRedirectStepFollowsNothing) {
    test::CapturePeer peer(
        [](int i, const std::string&) -> std::string { return i == 0 ? Redirect("/next") : kOk; });
    THttpCli http;
    http.URL = Local(peer.port(), "/x");
    http.OnHeaderEnd = [](THttpCli& h) {
        // LocationPending tells that this header carried a redirect. PostAbortRequest queues the
        // abort instead of ending the request inside the handler, which sets up the order this
        // test is about.
        if (h.LocationPending)
            h.PostAbortRequest();
    };
    RequestRun run(http);
    EXPECT_EQ(1u, peer.requests().size());
    EXPECT_TRUE(run.raised);
    EXPECT_EQ("Connection aborted on request", run.raised_msg);
    EXPECT_EQ(1, run.request_done);
    EXPECT_EQ(HTTP_STATE_READY, http.State);
}

// A receive stream that takes no more bytes (a full disk) ends the request
// as aborted; the chunk it refused is not handed on.
TEST(HttpClient, FailedWriteToTheReceiveStreamAbortsTheRequest) {
    struct FullStream final : THttpStream {
        int64_t Read(void*, int64_t) override { return 0; }
        // A negative result reports the failed write; a stream that works returns the number of
        // bytes it took.
        int64_t Write(const void*, int64_t) override { return -1; }
        int64_t Size() const override { return 0; }
    } full;
    test::CapturePeer peer{std::string(kOk)};
    THttpCli http;
    http.URL = Local(peer.port(), "/x");
    http.ReceiveStream = &full;
    RequestRun run(http);
    EXPECT_TRUE(run.raised);
    EXPECT_EQ("Connection aborted on request", run.raised_msg);
    EXPECT_EQ(HTTP_ERROR_ABORTED, run.done_error);
    // The body is collected in OnDocData, so an empty one shows that the stream is written first
    // and the handler is skipped when that fails.
    EXPECT_EQ("", run.body);
    EXPECT_EQ(1, run.request_done);
}

TEST(HttpClient, OddResponses) {
    struct Row {
        const char* name;
        std::string reply;
        // Stays 0 when no valid status was read: no header, no answer at all, or a status that is
        // not a number. In the row with the overlong line the 200 had been read before that line
        // arrived.
        int status;
        std::string body;
        // OnDocBegin fires only in the rows where document bytes are delivered; an empty document
        // has no beginning.
        int doc_begin;
        // Of these answers only the 404 raises, and its body is still delivered; malformed ones
        // end quietly.
        bool raises;
    } rows[] = {
        {"headerless html", "<html><body>hi</body></html>\r\nmore", 0,
         "<html><body>hi</body></html>\r\nmore", 1, false},
        {"empty document", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 200, "", 0, false},
        {"closed before any header", "", 0, "", 0, false},
        {"line too long", "HTTP/1.0 200 OK\r\nX-Long: " + std::string(12 * 1024, 'a') + "\r\n\r\nx",
         200, "", 0, false},
        {"status not a number", "HTTP/1.0 2xx OK\r\n\r\nbody", 0, "", 0, false},
        {"error status with body", "HTTP/1.0 404 Not Found\r\n\r\nmissing", 404, "missing", 1,
         true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        test::CapturePeer peer{r.reply};
        THttpCli http;
        http.URL = Local(peer.port(), "/setup.exe");
        RequestRun run(http);
        EXPECT_EQ(r.status, http.StatusCode);
        EXPECT_EQ(r.body, run.body);
        EXPECT_EQ(r.doc_begin, run.doc_begin);
        EXPECT_EQ(r.raises, run.raised);
        // However broken the answer, the request must be reported done once and leave the client
        // READY, or it could not be used again.
        EXPECT_EQ(1, run.request_done);
        EXPECT_EQ(HTTP_STATE_READY, http.State);
    }
}

// A response of length 0 ends the request before the server closes; the
// next request on the same component still gets its own connection.
TEST(HttpClient, NextRequestAfterAnEmptyDocumentConnectsAnew) {
    test::TcpPeer peer([](int fd) {
        test::ReadUntil(fd, "\r\n\r\n");
        test::WriteAll(fd, "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n");
        // Holding the connection open makes the client finish on the length of 0 instead of on the
        // server's close.
        test::ReadAll(fd, 10s); // open until the client closes
    });
    THttpCli http;
    // The same client is used for both passes, so state left over from the first request would
    // show in the second.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        http.URL = Local(peer.port(), "/empty");
        RequestRun run(http);
        EXPECT_FALSE(run.raised) << run.raised_msg;
        EXPECT_EQ(200, http.StatusCode);
    }
    // Two accepted connections show that the first one was not reused, though the server had not
    // closed it.
    EXPECT_EQ(2, peer.accepted());
}

TEST(HttpClient, HtmlAnswerToAnExeNameIsNamedHtm) {
    // The content type is stored in lower case whatever the server wrote. There is no length here,
    // so the document ends when the connection closes.
    test::CapturePeer peer{std::string("HTTP/1.0 200 OK\r\nContent-Type: Text/HTML\r\n\r\n<p>")};
    THttpCli http;
    http.URL = Local(peer.port(), "/get/setup.exe?id=7");
    RequestRun run(http);
    EXPECT_EQ("text/html", http.ContentType);
    // The name from the URL would be setup.exe; because the answer is HTML, its extension is
    // replaced.
    EXPECT_EQ("setup.htm", http.DocumentName);
    EXPECT_EQ("<p>", run.body);
}

TEST(HttpClient, LocalFailuresEndWith404) {
    {
        THttpCli http;
        // Nothing listens on a free port, so the connection is refused at once.
        http.URL = Local(test::FreeLoopbackPort(), "/x");
        RequestRun run(http);
        EXPECT_TRUE(run.raised);
        EXPECT_EQ(404, run.raised_code);
        EXPECT_EQ("Connection refused (Error #10061)", run.raised_msg);
        // The Winsock number goes to OnRequestDone and into the message, while the exception
        // itself carries 404.
        EXPECT_EQ(10061, run.done_error);
    }
    {
        THttpCli http;
        http.URL = "http://127.0.0.1:8o/x"; // a port that is no number
        RequestRun run(http);
        EXPECT_EQ("can't connect: Invalid argument (Error #10022)", run.raised_msg);
        EXPECT_EQ(1, run.request_done);
    }
    {
        // The replaced resolver fails with 11001, the Winsock code for an unknown host, so the
        // test does not depend on a name server.
        plat::SetResolver([](const std::string&, std::string&) { return 11001; });
        THttpCli http;
        http.URL = "http://nowhere.invalid/x";
        RequestRun run(http);
        // The resolver is set for the whole process, so it is put back before the checks and
        // before later tests need to resolve names.
        plat::SetResolver(nullptr);
        EXPECT_EQ("can't resolve hostname to IP address", run.raised_msg);
        EXPECT_EQ(11001, run.done_error);
    }
}

TEST(HttpClient, AbortHandedOverFromAnotherThread) {
    // The peer reads but does not answer, so within its ten seconds only the abort can end the
    // request.
    test::TcpPeer silent([](int fd) { test::ReadAll(fd, 10s); });
    THttpCli http;
    http.MultiThreaded = true;
    http.URL = Local(silent.port(), "/slow");
    std::thread stopper([&] {
        // Waits up to 1000 times 5 ms for the connection, so that the abort hits a request under
        // way; after that it is posted in any case.
        for (int i = 0; i < 1000 && silent.accepted() == 0; ++i)
            std::this_thread::sleep_for(5ms);
        http.PostAbortRequest();
    });
    RequestRun run(http);
    // The thread uses http and silent by reference, so it must end before they go out of scope.
    stopper.join();
    EXPECT_TRUE(run.raised);
    EXPECT_EQ("Connection aborted on request", run.raised_msg);
}

// A file served by nginx, directly, through tinyproxy and through dante.
class HttpClientNginx : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so nginx_ is not used while it is
        // null.
        if (!test::NginxPeer::Available())
            GTEST_SKIP() << "nginx missing";
        test::WriteRandomFile(root_.File("data.bin"), 300000);
        file_ = test::ReadFileText(root_.File("data.bin"));
        nginx_ = std::make_unique<test::NginxPeer>(test::NginxPeer::Options{root_.path(), 0, ""});
    }
    // Fetches the file from the given offset to its end and compares it with the copy in memory. A
    // failed ASSERT leaves only this helper, and the calling test goes on.
    void ExpectRangeFrom(THttpCli& http, int64_t from) {
        THttpMemoryStream out;
        http.URL = nginx_->Url("/data.bin");
        http.ReceiveStream = &out;
        http.ContentRangeBegin = std::to_string(from);
        RequestRun run(http);
        ASSERT_FALSE(run.raised) << run.raised_msg;
        EXPECT_EQ(206, http.StatusCode);
        // The request empties the two range fields, and the 206 answer fills them again from its
        // Content-Range. The end is inclusive: from 1000 in 300000 bytes gives 1000 and 299999,
        // with 299000 bytes received.
        EXPECT_EQ(std::to_string(from), http.ContentRangeBegin);
        EXPECT_EQ(std::to_string(file_.size() - 1), http.ContentRangeEnd);
        // A plain comparison keeps a failure from printing the random bytes.
        EXPECT_TRUE(out.Data == file_.substr(from));
        EXPECT_EQ(static_cast<int32_t>(file_.size() - from), http.ReceivedCount);
        EXPECT_EQ(1, run.doc_end);
    }

    // Declared before nginx_ so that the server is destroyed first and the folder it serves
    // afterwards.
    test::TempDir root_{"kvhttproot"};
    std::string file_;
    std::unique_ptr<test::NginxPeer> nginx_;
};

TEST_F(HttpClientNginx, RangeDirectAndThroughProxies) {
    {
        THttpCli http;
        ExpectRangeFrom(http, 1000);
        // Missing file: the status raises, the error page is still delivered.
        http.URL = nginx_->Url("/missing.bin");
        // The stream set by ExpectRangeFrom was a local there and no longer exists, so the pointer
        // must be cleared before the client runs again.
        http.ReceiveStream = nullptr;
        RequestRun run(http);
        EXPECT_TRUE(run.raised);
        EXPECT_EQ(404, run.raised_code);
        EXPECT_FALSE(run.body.empty());
    }
    // A proxy program that is not installed leaves out its part without skipping the whole test.
    if (test::TinyproxyPeer::Available()) {
        test::TinyproxyPeer proxy;
        THttpCli http;
        http.Proxy = "127.0.0.1";
        http.ProxyPort = std::to_string(proxy.port());
        // Even from byte 0 the request carries a range, so the expected status is 206 here too.
        ExpectRangeFrom(http, 0);
    }
    if (test::DantePeer::Available()) {
        test::DantePeer dante;
        THttpCli http;
        http.SocksServer() = "127.0.0.1";
        http.SocksPort() = std::to_string(dante.port());
        http.SocksLevel() = "5";
        ExpectRangeFrom(http, 12345);
    }
}

// A receive stream that takes bytes in place, counting the copies it made.
class RoomStream final : public THttpStream {
public:
    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override {
        ++copies;
        bytes.Append(static_cast<const char*>(buffer), static_cast<size_t>(count));
        return count;
    }
    // The client can receive straight into this memory; the bytes count as content once CommitRoom
    // is called. Neither method touches copies, which therefore counts the calls of Write.
    char* WriteRoom(int64_t count) override { return bytes.Room(static_cast<size_t>(count)); }
    void CommitRoom(int64_t count) override { bytes.Commit(static_cast<size_t>(count)); }
    int64_t Size() const override { return static_cast<int64_t>(bytes.Size()); }
    std::string Text() const { return std::string(bytes.Data(), bytes.Size()); }

    ReceiveBuffer bytes;
    int copies = 0;
};

TEST_F(HttpClientNginx, DocumentPiecesKeepToTheChunkSize) {
    // The file of 300000 bytes is larger than both chunk sizes, the bigger one being 262144, so it
    // comes in several pieces each time.
    for (const int32_t chunk : {THttpCli::kLineBufferSize, 256 * 1024}) {
        SCOPED_TRACE(chunk);
        THttpCli http;
        http.URL = nginx_->Url("/data.bin");
        http.DocChunkSize = chunk;
        RoomStream out;
        http.ReceiveStream = &out;
        int32_t largest = 0;
        int pieces = 0;
        // Set directly instead of through RequestRun, which would replace this handler with its
        // own.
        http.OnDocData = [&](THttpCli&, const char*, int32_t n) {
            largest = std::max(largest, n);
            ++pieces;
        };
        http.GetAndWait();
        EXPECT_TRUE(out.Text() == file_);
        EXPECT_LE(largest, chunk);
        // Bulk reads go straight into the stream's room after the first piece.
        EXPECT_EQ(chunk > THttpCli::kLineBufferSize ? 1 : pieces, out.copies);
    }
}

} // namespace
} // namespace kv
