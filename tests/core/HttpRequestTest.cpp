#include "net/HttpRequest.h"
#include "platform/Exceptions.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace {

const std::string Accept1 = "Accept: www/source, text/html, video/mpeg, image/jpeg, image/x-tiff";
const std::string Accept2 =
    "Accept: image/x-rgb, image/x-xbm, image/gif, */*, application/postscript";
const std::string ContentType = "Content-type: application/x-www-form-urlencoded";

// The header values this program's window gives its HTTP client.
THeaderInfo WindowHeaderInfo() {
    THeaderInfo info;
    info.LocalMailAddress = "ie 6.0.2800.1106IC";
    info.UserId = "Internet Explorer";
    return info;
}

std::vector<std::string> Build(const http::TRequestParts& parts, const THeaderInfo& info) {
    TExStringList lines;
    http::BuildRequestLines(lines, parts, info);
    return lines.Lines();
}

http::TRequestParts GetOf(std::string url, std::string path, std::string host, bool proxy) {
    http::TRequestParts parts;
    parts.URL = std::move(url);
    parts.RequestPath = std::move(path);
    parts.Host = std::move(host);
    parts.ViaProxy = proxy;
    return parts;
}

} // namespace

TEST(BuildRequest, DirectGetWithoutCookieAndWithoutAuthorizationForAUserIdAlone) {
    EXPECT_EQ(Build(GetOf("http://h/a", "/a", "h", false), WindowHeaderInfo()),
              (std::vector<std::string>{"GET /a HTTP/1.0", "Host: h", Accept1, Accept2,
                                        "User-Agent: ie 6.0.2800.1106IC", ContentType, ""}));
}

TEST(BuildRequest, AnEmptyHostSendsNoHostLineWithOrWithoutProxy) {
    for (const bool proxy : {false, true})
        for (const std::string& line : Build(GetOf("/a", "/a", "", proxy), {}))
            EXPECT_NE(line.rfind("Host:", 0), 0u) << line;
}

TEST(BuildRequest, OptionalLinesInTheirOrderWithBasicAuthorization) {
    THeaderInfo info;
    info.LocalMailAddress = "agent";
    info.LocalProgram = "prog";
    info.Cookie = "c";
    info.Referer = "http://r/";
    info.UserId = "Aladdin";
    info.Password = "open sesame";
    EXPECT_EQ(Build(GetOf("http://h/", "/", "h", false), info),
              (std::vector<std::string>{
                  "GET / HTTP/1.0", "Host: h", Accept1, Accept2, "User-Agent: agent", "From: prog",
                  "Cookie: c", "Referer: http://r/",
                  "Authorization: Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==", ContentType, ""}));
}

// An update's request: If-Modified-Since right after the cookie (if any), before the content
// type, straight to the site and through a proxy alike.
TEST(BuildRequest, AConditionalGetAsksAfterTheCookieInBothForms) {
    const std::string date = "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT";
    for (const bool proxy : {false, true}) {
        for (const std::string cookie : {"", "c=1"}) {
            http::TRequestParts parts = GetOf("http://h/a", "/a", "h", proxy);
            parts.IfModifiedSince = "Sun, 06 Nov 1994 08:49:37 GMT";
            THeaderInfo info = WindowHeaderInfo();
            info.Cookie = cookie;
            std::vector<std::string> lines = Build(parts, info);
            const auto at = std::find(lines.begin(), lines.end(), date);
            ASSERT_NE(at, lines.end());
            EXPECT_EQ(*(at - 1), cookie.empty() ? "User-Agent: ie 6.0.2800.1106IC" : "Cookie: c=1");
            EXPECT_EQ(*(at + 1), ContentType);
        }
    }
}

TEST(BuildRequest, OtherMethodsAddTheirWordExtraLineAndLength) {
    http::TRequestParts copy = GetOf("http://h/a", "/a", "h", false);
    copy.Kind = CmdType::Copy;
    copy.ExtraHeader = "URI-header: /b";
    const auto copyLines = Build(copy, {});
    EXPECT_EQ(copyLines.front(), "COPY /a HTTP/1.0");
    EXPECT_EQ(copyLines[copyLines.size() - 2], "URI-header: /b");

    http::TRequestParts raw = copy;
    raw.Kind = CmdType::Raw;
    raw.ExtraHeader.clear();
    raw.ContentLength = 5;
    const auto rawLines = Build(raw, {});
    EXPECT_EQ(rawLines.front(), "Host: h"); // no request line at all
    EXPECT_EQ(rawLines[rawLines.size() - 3], ContentType);
    EXPECT_EQ(rawLines[rawLines.size() - 2], "Content-Length: 5");
}

TEST(BuildRequest, RefusesLineBreaksAndNulThatWouldSplitTheRequest) {
    for (const std::string& url :
         {std::string("/a\r\nX-Evil: 1"), std::string("/a\nb"), std::string("/a\0b", 4)})
        EXPECT_THROW(Build(GetOf(url, url, "h", false), {}), Exception);
    THeaderInfo info;
    info.Cookie = "a\rb";
    EXPECT_THROW(Build(GetOf("/a", "/a", "h", false), info), Exception);
}

TEST(Base64, EncodesWithTheStandardAlphabetAndPadding) {
    EXPECT_EQ(http::Base64Encode(""), "");
    EXPECT_EQ(http::Base64Encode("f"), "Zg==");
    EXPECT_EQ(http::Base64Encode("fo"), "Zm8=");
    EXPECT_EQ(http::Base64Encode("foo"), "Zm9v");
    EXPECT_EQ(http::Base64Encode("foobar"), "Zm9vYmFy");
    EXPECT_EQ(http::Base64Encode("\xff\xfe\xfd\xfc"), "//79/A==");
}

TEST(UrlDecode, DecodesEscapesAndPlusAndKeepsBrokenEscapes) {
    EXPECT_EQ(http::UrlDecode("a%20b+c%3d%3D"), "a b c==");
    EXPECT_EQ(http::UrlDecode("%zz%4"), "%zz%4");
    EXPECT_EQ(http::UrlDecode("%00x"), std::string("\0x", 2));
}
