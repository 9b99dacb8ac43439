#include "checks/badcode_check.h"

#include <gtest/gtest.h>

#include "checks/body_text.h"
#include "checks/file_inclusion_check.h"
#include "common/text.h"
#include "tests/checks/check_fixture.h"

namespace qiv {
namespace {

class BadcodeCheckTest : public CCheckFixture {
 protected:
  BadcodeCheckTest() {
    site_->base.badcode = site_->base.badcode_get = site_->base.badcode_header = 1;
    site_->base.badcode_post = true;
    site_->request.file = site_->request.file_local = site_->request.file_remote = 1;
    const WordLists lists;
    AttackFault fault;
    EXPECT_TRUE(rules_.Set({{"l", "path,values", "../../", "Up", "", "", 0},
                            {"r", "values", "~^http://evil", "Far", "", "", 1},
                            {"c", "-", ";id", "Command", "", "", 2},
                            {"i", "values", "://127.", "Inner", "", "", 9},
                            {"s", "agent", "map/", "Scanner", "", "", 15}},
                           lists, &fault));
    attacks_ = std::make_shared<CAttackRules>(rules_);
    UseSite();
  }

  /// The two rows as the pipeline runs them; "check rule" of what blocked.
  std::string Run() {
    result_ = {};
    FileInclusionCheck(facts_, Context(), result_);
    if (result_.status == kBlocked) return "file " + result_.rule;
    BadcodeCheck(facts_, Context(), result_);
    return result_.status == kBlocked ? "badcode " + result_.rule : "";
  }
  void Clear() {
    facts_.raw_url = "/a";
    facts_.raw_body = facts_.text_body = {};
    facts_.headers.clear();
  }
  std::string Query(const std::string& query) {
    Clear();
    facts_.raw_url = "/a?" + query;
    return Run();
  }
  std::string Body(const std::string& type, std::string_view body) {
    Clear();
    facts_.content_type = type;
    facts_.raw_body = body;
    SetBodyText(true, &facts_);
    return Run();
  }
  std::string Header(std::int32_t number, const std::string& name, const std::string& value) {
    Clear();
    facts_.headers = {{number, name, value}};
    return Run();
  }

  CAttackRules rules_;
  CheckResult result_;
};

TEST_F(BadcodeCheckTest, LooksIntoEveryPlace) {
  EXPECT_EQ(Query("a=x&b=%2e%2e%2f..%5c"), "file l");
  EXPECT_EQ(Query("b=http://evil/x"), "file r");
  EXPECT_EQ(Query("b=..%u2215..%25u2215"), "file l") << "a slash that the local code page lacks";
  EXPECT_EQ(Query("b=x%3bid"), "badcode c");
  EXPECT_EQ(Query("%3bid=x"), "badcode c") << "a name";
  EXPECT_EQ(Query("b=x%3bid&c=../../"), "file l") << "file inclusion is asked first";
  EXPECT_EQ(Query("b=map/"), "");
  EXPECT_EQ(Body("application/x-www-form-urlencoded", "b=x%3bid"), "badcode c");
  EXPECT_EQ(Body("application/json", R"({"b":["x\u003bid"]})"), "badcode c");
  EXPECT_EQ(Body("text/xml", "<a b='x&#59;id'/>"), "badcode c");
  EXPECT_EQ(Body("application/json", R"({"b":"..\\..\\"})"), "file l");
  EXPECT_EQ(Body("application/json; charset=utf-16le", std::string_view("{\0\"\0a\0\"\0:\0\"\0;\0i\0d\0\"\0}\0", 22)),
            "badcode c");
  EXPECT_EQ(Body("application/x-www-form-urlencoded; charset=utf-16", "\xFF\xFE&a=x%3bid"), "badcode c")
      << "to a page that reads bytes";
  EXPECT_EQ(Header(25, "Cookie", "a=b; c=x%3bid"), "badcode c");
  EXPECT_EQ(Header(40, "User-Agent", "map/1"), "badcode s");
  EXPECT_EQ(Header(36, "Referer", "http://evil/x"), "") << "a header that names a page includes none";
  Clear();
  facts_.raw_url = "/a/x%3bid/b";
  EXPECT_EQ(Run(), "badcode c");
}

// A site on an inner address names itself; another port, another address, or a Host that is only said to be it, do not
// count.
TEST_F(BadcodeCheckTest, KnowsTheSitesOwnAddress) {
  facts_.host = "127.0.0.1:8080";
  EXPECT_EQ(Query("b=http://127.0.0.1:8080/x"), "badcode i") << "where the connection ends is not known";
  facts_.local_address = *CIpAddress::Parse("127.0.0.1");
  facts_.local_port = 8080;
  EXPECT_EQ(Query("b=http://127.0.0.1:8080/x"), "badcode i") << "a client from outside";
  facts_.client_ip = "10.0.0.9";
  for (const char* const home :
       {"http://127.0.0.1:8080", "HTTP%3a%2f%2f127.0.0.1:8080?c", "/c?d=http%253a%252f%252f127.0.0.1:8080%252fe"}) {
    EXPECT_EQ(Query(std::string("b=") + home), "") << home;
  }
  for (const char* const away : {"http://127.0.0.1:80801/", "http://127.0.0.1:8080@127.0.0.2/", "http://127.0.0.1/",
                                 "http://127.0.0.1:8080/?c=http://127.0.0.1:81/", "http://127.0.0.1:8080%2540x"}) {
    EXPECT_EQ(Query(std::string("b=") + away), "badcode i") << away;
  }
  facts_.host = "127.0.0.1:8500";
  EXPECT_EQ(Query("b=http://127.0.0.1:8500/"), "badcode i");
  facts_.host = "127.0.0.1";
  facts_.local_port = 443;
  EXPECT_EQ(Query("b=http://127.0.0.1/"), "badcode i");
  facts_.site_url = "https://127.0.0.1/";
  EXPECT_EQ(Query("b=http://127.0.0.1/"), "");
}

TEST_F(BadcodeCheckTest, KeepsToItsSwitches) {
  site_->base.badcode_get = 0;
  EXPECT_EQ(Query("b=;id"), "");
  EXPECT_EQ(Query("b=../../"), "file l");
  site_->base.badcode_post = false;
  EXPECT_EQ(Body("", "b=;id"), "");
  EXPECT_EQ(Header(25, "Cookie", "c=x%3bid"), "badcode c");
  site_->base.badcode_header = 0;
  EXPECT_EQ(Header(25, "Cookie", "c=x%3bid"), "");
  site_->request.file_local = 0;
  EXPECT_EQ(Query("b=../../"), "");
  EXPECT_EQ(Query("b=http://evil/x"), "file r");
  site_->request.file = 0;
  EXPECT_EQ(Query("b=http://evil/x"), "");
  site_->base.badcode_get = 1;
  EXPECT_EQ(Query("b=;id&c=../../"), "badcode c") << "without the other check's walk";
  site_->base.badcode = 0;
  EXPECT_EQ(Query("b=;id"), "");
}

TEST_F(BadcodeCheckTest, SaysWhatItFound) {
  EXPECT_EQ(Query("na%20me=x%3bid"), "badcode c");
  EXPECT_EQ(result_.item, "Malicious Code Protection(GET)");
  EXPECT_EQ(result_.reason, "Deny malicious code(GET),Type:Command");
  EXPECT_EQ(result_.detail, "Deny malicious code(GET[na me]),Type:Command,Keywords:;id");
  EXPECT_EQ(statistics_, std::vector<std::string>{"badcode 192.0.2.7 c"});
  EXPECT_EQ(Query("password=x%3bid"), "badcode c");
  EXPECT_EQ(result_.detail.find(";id"), std::string::npos);
  site_->language = Language::kChinese;
  EXPECT_EQ(Query("a=../../"), "file l");
  EXPECT_EQ(CCharSet::LocalToUtf8(result_.reason), "拦截文件包含（GET），类型：Up");
  EXPECT_EQ(statistics_.back(), "file_inclusion 192.0.2.7 l");
}

// What one check found for the other counts only while the rules are the same.
TEST_F(BadcodeCheckTest, JudgesAgainWithoutAnExemptedRule) {
  EXPECT_EQ(Query("b=;id"), "badcode c");
  const CAttackRules without = rules_.Without({"c"});
  const CheckContext own{*site_, library_, nullptr, &without, state_, *this};
  result_.status = kUndecided;
  BadcodeCheck(facts_, own, result_);
  EXPECT_EQ(result_.status, kUndecided);
}

}  // namespace
}  // namespace qiv
