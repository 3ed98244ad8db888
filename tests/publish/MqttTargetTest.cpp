// The --mqtt URL and its companion options: what is taken, and what each mistake is told.
#include "publish/MqttTarget.h"
#include "publish/PublishingOptions.h"

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

namespace zelvox {
namespace {

TEST(MqttUrl, TakesEachFormAndRefusesEachMistakeWithAReason) {
    struct Good {
        const char* url;
        bool tls;
        const char *user, *host;
        int port;
        const char *prefix, *name;
    };
    const Good good[] = {
        {"mqtt://broker/lab", false, "", "broker", 1883, "lab", "mqtt://broker:1883/lab"},
        {"mqtts://broker/lab", true, "", "broker", 8883, "lab", "mqtts://broker:8883/lab"},
        {"mqtt://ana@10.0.0.5:1884/lab/bench3/", false, "ana", "10.0.0.5", 1884, "lab/bench3",
         "mqtt://10.0.0.5:1884/lab/bench3"},
        {"mqtts://ops@[::1]:8884/z", true, "ops", "::1", 8884, "z", "mqtts://[::1]:8884/z"},
    };
    for (const Good& g : good) {
        MqttTarget t;
        std::string error;
        ASSERT_TRUE(ParseMqttUrl(g.url, t, &error)) << g.url << ": " << error;
        EXPECT_EQ(t.tls, g.tls) << g.url;
        EXPECT_EQ(t.user, g.user) << g.url;
        EXPECT_EQ(t.host, g.host) << g.url;
        EXPECT_EQ(t.port, g.port) << g.url;
        EXPECT_EQ(t.prefix, g.prefix) << g.url;
        EXPECT_EQ(t.Name(), g.name) << g.url;
        EXPECT_EQ(t.ReadingTopic(), std::string(g.prefix) + "/reading");
    }
    const std::pair<const char*, const char*> bad[] = {
        {"http://broker/lab", "must start with mqtt://"},
        {"mqtt://broker", "no topic prefix"},
        {"mqtt://broker/", "no topic prefix"},
        {"mqtt:///lab", "no host"},
        {"mqtt://ana:secret@broker/lab", "password does not go in the URL"},
        {"mqtt://@broker/lab", "empty user name"},
        {"mqtt://broker:0/lab", "1 to 65535"},
        {"mqtt://broker:65536/lab", "1 to 65535"},
        {"mqtt://broker:12x/lab", "1 to 65535"},
        {"mqtt://broker:/lab", "empty port"},
        {"mqtt://[::1/lab", "unclosed '['"},
        {"mqtt://broker/lab/#", "wildcards"},
        {"mqtt://broker/lab//x", "empty level"},
    };
    for (const auto& [url, reason] : bad) {
        MqttTarget t;
        std::string error;
        EXPECT_FALSE(ParseMqttUrl(url, t, &error)) << url;
        EXPECT_NE(error.find(reason), std::string::npos) << url << " -> " << error;
    }
}

TEST(MqttUrl, PasswordComesFromTheFileOrTheEnvironmentAndTlsFilesMustBeReadable) {
    QTemporaryDir dir;
    const std::string file = dir.filePath(QStringLiteral("pw")).toStdString();
    std::ofstream(file) << "from-file\r\nsecond line\n";
    const std::string ca = dir.filePath(QStringLiteral("ca.pem")).toStdString();
    std::ofstream(ca) << "x";
    setenv(kMqttPasswordVariable, "from-env", 1);

    const auto complete = [](const char* url, const std::string& passwordFile, MqttTarget t,
                             std::string* error) {
        if (!ParseMqttUrl(url, t, error) || !CompleteMqttTarget(t, passwordFile, error))
            return std::string("!");
        return t.password;
    };
    std::string error;
    EXPECT_EQ(complete("mqtt://ana@h/p", file, {}, &error), "from-file");
    EXPECT_EQ(complete("mqtt://ana@h/p", "", {}, &error), "from-env");
    EXPECT_EQ(complete("mqtt://ana@h/p", "/nonexistent/pw", {}, &error), "!");
    EXPECT_NE(error.find("cannot read the password file /nonexistent/pw"), std::string::npos) << error;
    EXPECT_EQ(complete("mqtt://h/p", "", {}, &error), "!");
    EXPECT_NE(error.find("needs a user name"), std::string::npos) << error;
    unsetenv(kMqttPasswordVariable);
    EXPECT_EQ(complete("mqtt://h/p", "", {}, &error), "");

    MqttTarget withCa;
    withCa.caFile = ca;
    EXPECT_EQ(complete("mqtts://h/p", "", withCa, &error), "") << error;
    EXPECT_EQ(complete("mqtt://h/p", "", withCa, &error), "!");
    EXPECT_NE(error.find("need an mqtts:// URL"), std::string::npos) << error;
    MqttTarget missingCa;
    missingCa.caFile = "/nonexistent/ca.pem";
    EXPECT_EQ(complete("mqtts://h/p", "", missingCa, &error), "!");
    EXPECT_NE(error.find("cannot read the CA certificate /nonexistent/ca.pem"), std::string::npos) << error;
    MqttTarget certOnly;
    certOnly.certFile = ca;
    EXPECT_EQ(complete("mqtts://h/p", "", certOnly, &error), "!");
    EXPECT_NE(error.find("needs its key"), std::string::npos) << error;

    // A password file others may read works, and is said.
    const std::pair<int, const char*> modes[] = {{0644, "can be read by other users (mode 0644): chmod 600"},
                                                 {0640, "can be read by its group"},
                                                 {0600, ""}};
    for (const auto& [mode, said] : modes) {
        ASSERT_EQ(::chmod(file.c_str(), static_cast<mode_t>(mode)), 0);
        MqttTarget t;
        std::string warning;
        ASSERT_TRUE(ParseMqttUrl("mqtt://ana@h/p", t, &error) &&
                    CompleteMqttTarget(t, file, &error, &warning));
        if (*said)
            EXPECT_NE(warning.find(said), std::string::npos) << mode << ": " << warning;
        else
            EXPECT_EQ(warning, "") << mode;
    }
}

TEST(MqttClientId, OneIdPerMeterAndHostAndOnePerDesktopInstanceWithoutAPort) {
    const std::pair<const char*, const char*> same[] = {
        {"/dev/ttyUSB0", "zelvox-bench_3_lab-ttyUSB0"},
        {"ttyUSB0", "zelvox-bench_3_lab-ttyUSB0"},
    };
    for (const auto& [port, id] : same)
        EXPECT_EQ(DefaultMqttClientId("bench 3.lab", port), id) << port;
    // Paths that share their last part, or differ only in what the id cannot hold, differ.
    const char* distinct[] = {
        "/srv/a/meter",
        "/srv/b/meter",
        "/srv/a_meter",
        "/dev/serial/by-id/usb-x:1.0",
        "/dev/serial/by-id/usb-x_1.0",
        "/very/long/path/to/a/symbolic/link/naming/a/bench/meter/with/a/long/name/ttyUSB0"};
    std::set<std::string> ids;
    for (const char* port : distinct) {
        const std::string id = DefaultMqttClientId("bench3", port);
        EXPECT_LE(id.size(), 64u) << id;
        EXPECT_TRUE(id.starts_with("zelvox-bench3-")) << id;
        EXPECT_TRUE(ids.insert(id).second) << port << " -> " << id;
    }
    EXPECT_NE(DefaultMqttClientId("bench3", "/srv/a/meter").find("-meter-"), std::string::npos);

    // Two windows without --port in the same session: each its own id.
    QTemporaryDir runtime;
    setenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit().constData(), 1);
    PublishingOptions options;
    options.url = "mqtt://h/lab";
    PublisherOptions first, second;
    std::string error;
    ASSERT_TRUE(MakePublisherOptions(options, "", &first, &error)) << error;
    ASSERT_TRUE(MakePublisherOptions(options, "", &second, &error)) << error;
    EXPECT_TRUE(first.clientId.ends_with("-desktop")) << first.clientId;
    EXPECT_TRUE(second.clientId.ends_with("-desktop-2")) << second.clientId;
    EXPECT_NE(PublishedRunId(first.clientId, "/j/2026-12-08T10-42-06.csv"),
              PublishedRunId(second.clientId, "/j/2026-12-08T10-42-06.csv"));
}

} // namespace
} // namespace zelvox
