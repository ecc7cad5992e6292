// The runtime's command-line calls and the account listing read from them.

#include <filesystem>

#include "route/child_process.h"
#include "tests/route/fixture.h"
#include "base/json_value.h"

namespace qc {

namespace {
// Cases choose what the test runtime will print by writing a file into the work folder, run a
// refresh through a real Route, and compare the accounts it ends up with.
class Accounts : public RouteTest {
 protected:
  void SetUp() override { withRuntime(); }
  std::vector<Account> listing(const std::string& output) {
    workFile("accounts.txt", output);
    // An existing route is kept, so a second listing in one case meets the accounts the first one
    // left. settle() comes before accounts(), which would otherwise be read while the runtime's
    // calls are still going on.
    Route& r = route ? *route : make();
    r.resume();
    r.settle();
    return r.accounts();
  }
};
}  // namespace

// The mode word must be exactly read, draft or act in lower case, while the kind is taken as it
// stands ("robot" passes). Runs of spaces separate words but a tab does not, so the line with tabs
// is a single word and gives no account.
TEST(AccountListing, EachLineGivesAliasKindAndModeWhenItsThirdWordIsAModeWord) {
  struct Case {
    std::string output;
    std::vector<Account> accounts;
  } cases[] = {
      {"ada person act\n", {{"ada", "person", "act"}}},
      {"ada person draft and more words\n", {{"ada", "person", "draft"}}},
      {"  ada   person   read  \n\n\nbob team draft", {{"ada", "person", "read"}, {"bob", "team", "draft"}}},
      {"ada\tperson\tact\n", {}},
      {"ada person ACT\nbob team Read\ncy robot read\n", {{"cy", "robot", "read"}}},
      {"ada person\nsome words here\n", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parseAccounts(c.output), c.accounts) << c.output;
}

// The listing as the runtime prints it reaches the route's accounts, and an empty one replaces the last.
TEST_F(Accounts, TheRuntimesListingBecomesTheAccountsAndAnEmptyOneReplacesThem) {
  EXPECT_EQ(listing("ada person act\n"), (std::vector<Account>{{"ada", "person", "act"}}));
  // Both calls go through the same route, so an empty result here means that "ada" was dropped.
  EXPECT_EQ(listing(""), std::vector<Account>{});
}

TEST_F(Accounts, ErrorOutputCountsAndALongListingIsReadToItsEnd) {
  workFile("accounts-err.txt", "eve robot read\n");
  // A megabyte is far more than a pipe usually holds, so the last line arrives only if the output
  // is read while the process still runs. The filler's third word is "that", which is no mode.
  std::string filler;
  while (filler.size() < 1000000) filler += "a line that is not an account\n";
  EXPECT_EQ(listing(filler + "ada person act\n"),
            (std::vector<Account>{{"eve", "robot", "read"}, {"ada", "person", "act"}}));
}

TEST_F(Accounts, EachRefreshWritesTheModuleAndCallsConnectSyncAndAccountsInTheWorkFolder) {
  listing("ada person act\n");
  // commands() leaves out the first two arguments, the script and the plugin's name, which the
  // loop below checks for itself.
  EXPECT_EQ(commands(), (std::vector<std::string>{"connect", "sync", "accounts"}));
  std::string entry = resources() + "/control/node_modules/@quorvane/harness/dist/cli/bin.js";
  for (auto& call : lines("calls.jsonl")) {
    EXPECT_EQ(call["args"][0], entry);
    EXPECT_EQ(call["args"][1], "computer-control");
    EXPECT_EQ(call["cwd"], work());
    EXPECT_EQ(call["path"], runtimePath(std::getenv("PATH")));
  }
  EXPECT_TRUE(std::filesystem::exists(work() + "/quorvane.config.ts"));
}

TEST_F(Accounts, AModeIsAskedForAndTheNextListingDecidesWhatIsShown) {
  listing("ada person read\nbob team act\n");
  route->mode("ada", "draft");
  route->mode("bob", "Look");  // the runtime's listing, not the request, decides
  route->settle();
  // A mode request adds four calls, itself and a full refresh, so two requests after the first
  // listing make 3 + 4 + 4 = 11. "bob" is gone from the accounts afterwards because "Look" is not
  // a mode word.
  EXPECT_EQ(commands(), (std::vector<std::string>{"connect", "sync", "accounts", "mode ada draft", "connect", "sync",
                                                  "accounts", "mode bob Look", "connect", "sync", "accounts"}));
  EXPECT_EQ(route->accounts(), (std::vector<Account>{{"ada", "person", "draft"}}));
}

TEST_F(Accounts, ARuntimeThatCannotBeLaunchedListsNoAccounts) {
  listing("ada person act\n");
  std::string node = bundle.path + "/Contents/Helpers/node";
  std::filesystem::remove(node);
  // The file exists and may be executed, so available() still holds, but its interpreter does not
  // exist and the launch fails. The account listed before must not outlive that failure.
  writeFile(node, "#!/nowhere/interpreter\n");
  std::filesystem::permissions(node, std::filesystem::perms::owner_all);
  EXPECT_TRUE(route->available());
  EXPECT_EQ(listing("ada person act\n"), std::vector<Account>{});
}

// A missing and an empty PATH are treated alike; a PATH that is set keeps its own order behind the
// added folder.
TEST(RuntimePath, UserToolsComeFirstAndTheSystemFoldersStandInForNoPath) {
  EXPECT_EQ(runtimePath("/opt/bin:/usr/bin"), "/usr/local/bin:/opt/bin:/usr/bin");
  EXPECT_EQ(runtimePath(nullptr), "/usr/local/bin:/usr/bin:/bin");
  EXPECT_EQ(runtimePath(""), "/usr/local/bin:/usr/bin:/bin");
}

}  // namespace qc
