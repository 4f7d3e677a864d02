// -testalert of the real binary: one test through every channel of the configuration, a line per
// channel, and exit status 1 when one of them failed.
#include <gtest/gtest.h>

#include "support/HttpReceiver.h"
#include "support/Process.h"
#include "support/RegistryFile.h"
#include "support/TempDir.h"

namespace duz {
namespace {

TEST(TestAlertTest, EveryChannelGetsOneTestAndOneThatFailsMakesTheRunFail) {
  test::TTempDir dir;
  test::THttpReceiver receiver;
  const std::string webhook = "http://user:secret@127.0.0.1:" + receiver.Url("/hook").substr(17);
  test::WriteRegistryFile(dir.File("registry.reg"), dir.File("config.xml"), {});
  dir.Write("config.xml", "<config><HEARTBEAT url=\"" + receiver.Url("/ping") +
                              "\"/><KELVO comport=\"1\" caption=\"Room\"><CONDITION>"
                              "<webhook url=\"" +
                              webhook + "\" format=\"text\"/><webhook url=\"" + webhook +
                              "\"/><netmessage address=\"PC1\"/></CONDITION></KELVO></config>");
  const test::TRun run = test::RunToEnd({test::BinPath("duzezevovivo"), "/TestAlert"},
                                        {{"DUZEZEVOVIVO_REGISTRY", dir.File("registry.reg")},
                                         {"DUZEZEVOVIVO_EVENTLOG", dir.File("events.log")},
                                         {"DUZEZEVOVIVO_NETMESSAGE_COMMAND", dir.File("no-such-program")},
                                         {"no_proxy", "*"}},
                                        dir.Path().string(), std::chrono::seconds(20));
  EXPECT_EQ(run.Status, 1) << run.Err;
  const std::string url = receiver.Url("/hook");
  for (const std::string& line : {"[Room] > WEBHOOK: Url:" + url, url + ": ok",
                                  "PC1: failed - \"" + dir.File("no-such-program") + "\" cannot be started",
                                  receiver.Url("/ping") + ": ok"})
    EXPECT_NE(run.Out.find(line + "\n"), std::string::npos) << line << "\n" << run.Out;
  ASSERT_EQ(receiver.Requests().size(), 2u) << "one post per distinct URL, one ping";
  EXPECT_TRUE(receiver.Requests()[0].HasHeader("Authorization: Basic dXNlcjpzZWNyZXQ="));
  EXPECT_TRUE(receiver.Requests()[0].Body.starts_with("Room (test): Test alert from Duzezevovivo on "));
  EXPECT_EQ(run.Out.find("secret"), std::string::npos) << "credentials are not shown";
}

}  // namespace
}  // namespace duz
