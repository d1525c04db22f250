// Copy and paste between two running editors on one X server: the test's
// editor and a second editor program (clipboard_peer/) each work through
// their own windows, a LampData goes from one to the other, and the
// receiving editor holds the same lamp under a new entry, which one undo
// removes again.
//
// The offscreen platform gives each process a clipboard of its own, so the
// test process starts its own Xvfb and both editors run on it.
#include "Tools/TYXEditor/tests/editor_fixture.h"
#include "platform/testing/x_server.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QThread>

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

// The X platform's D-Bus library keeps a block to the end of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace editor_test {
namespace {

// An Xvfb of this test process, on the first free display.
using tyx::testing::XServer;

XServer& Server()
{
    static XServer server;
    return server;
}

// The server, started once; the application of the test process is made on
// it. Empty when it runs, else why not.
const std::string& StartServer()
{
    static const std::string error = [] {
        std::string e;
        if (!Server().Start("1280x1024x24", &e)) return e;
        qputenv("DISPLAY", QByteArray::fromStdString(Server().Display()));
        qputenv("QT_QPA_PLATFORM", "xcb");
        return std::string();
    }();
    return error;
}

// A lamp another editor's product holds, unlike the test's own.
luminaire::ProductModel FarProduct()
{
    luminaire::ProductModel m = ValidProduct();
    luminaire::LightEmittingObjModel far = Leo(u"far");
    luminaire::LampDataModel& lamp = far.lampData[0];
    lamp.noLamps = 3;
    lamp.totalFlux = 2500.25;
    lamp.colorTemperature = 3000;
    lamp.color = {{1033, u"warm white"}};
    lamp.burningTimes = std::vector<double>{0, 1000, 2000};
    lamp.lumenMaintenanceFactors = std::vector<double>{1, 0.95, 0.9};
    lamp.survivalFactors = std::vector<double>{1, 0.99, 0.97};
    m.dataItems[0].lightEmitting = {far};
    return m;
}

class TwoEditorsTest : public EditorTest {
protected:
    void SetUp() override
    {
        // No silent skip: CI has Xvfb (scripts/install-deps).
        const std::string& error = StartServer();
        ASSERT_TRUE(error.empty()) << error;
        EditorTest::SetUp();
        peerRegistry_ = std::make_unique<ui::testing::TempDir>();
    }
    void TearDown() override
    {
        EditorTest::TearDown();
        peerRegistry_.reset();
    }

    // The other editor's environment: our X server, its own registry store.
    QProcessEnvironment PeerEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", QString::fromStdString(Server().Display()));
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("TYX_REGISTRY_DIR", QString::fromStdString(peerRegistry_->path()));
        return env;
    }
    static QString PeerPath() { return QStringLiteral(TYX_EDITOR_CLIPBOARD_PEER); }

    // Runs this program's events until `done` or the time is up, as its own
    // event loop would. (A nested QEventLoop would end at once: the editor
    // of an earlier test asked the application to quit when it closed.)
    template <class Done>
    static bool RunEventsUntil(Done done, int ms)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < ms) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(2);
        }
        ui::testing::ProcessEvents();
        return done();
    }

    // Runs the other editor to its end while this one answers the X server
    // (its paste asks this process for the data).
    QByteArray RunPeer(const QStringList& args)
    {
        QProcess peer;
        peer.setProcessEnvironment(PeerEnvironment());
        peer.start(PeerPath(), args);
        RunEventsUntil([&peer] { return peer.state() == QProcess::NotRunning; }, 30000);
        if (peer.state() != QProcess::NotRunning) {
            peer.kill();
            peer.waitForFinished();
            ADD_FAILURE() << "the other editor did not end";
        }
        EXPECT_EQ(peer.exitCode(), 0) << peer.readAllStandardError().toStdString();
        return peer.readAllStandardOutput();
    }

    // The first light-emitting object's entry, its parents opened.
    CTYXViewHolderLightEmittingObj* FirstLeo()
    {
        CTYXViewHolderProduct* root = Root();
        if (!root || root->DataItemViews().empty()) return nullptr;
        auto* item = dynamic_cast<CTYXViewHolderDataItem*>(root->DataItemViews()[0].get());
        if (!item || item->LightEmittingObjViews().empty() ||
            !ui::testing::ExpandTreeItem(&Tree()->GetTreeCtrl(), root->GetTreeItem()) ||
            !ui::testing::ExpandTreeItem(&Tree()->GetTreeCtrl(), item->GetTreeItem()))
            return nullptr;
        return dynamic_cast<CTYXViewHolderLightEmittingObj*>(item->LightEmittingObjViews()[0].get());
    }

private:
    std::unique_ptr<ui::testing::TempDir> peerRegistry_;
};

TEST_F(TwoEditorsTest, ALampCopiedInAnotherEditorIsPastedHere)
{
    const luminaire::ProductModel far = FarProduct();
    const std::u16string farPath = Tyx("far.tyx", far);
    Start({Tyx("here.tyx")});
    ASSERT_NE(Main(), nullptr);
    ui::testing::ActivateWindow(Main());
    CTYXViewHolderLightEmittingObj* leo = FirstLeo();
    ASSERT_NE(leo, nullptr);
    ASSERT_TRUE(ui::testing::ClickTreeItem(&Tree()->GetTreeCtrl(), leo->GetTreeItem()));
    EXPECT_FALSE(Enabled(ID_EDIT_PASTE));

    QProcess peer;
    peer.setProcessEnvironment(PeerEnvironment());
    peer.start(PeerPath(), {"copy", QString::fromStdString(Utf16ToUtf8(farPath))});
    ASSERT_TRUE(peer.waitForStarted(10000));
    ASSERT_TRUE(peer.waitForReadyRead(30000)) << peer.readAllStandardError().toStdString();
    ASSERT_EQ(peer.readLine().trimmed(), QByteArray("ready")) << peer.readAllStandardError().toStdString();
    // Paste comes on once the event loop hears that the other program took
    // the clipboard.
    ASSERT_TRUE(RunEventsUntil([this] { return Enabled(ID_EDIT_PASTE); }, 10000));
    ASSERT_TRUE(Click(ID_EDIT_PASTE));
    ASSERT_EQ(leo->LampDataViews().size(), 2u);
    EXPECT_EQ(Tree()->GetSelectedViewHolder(), leo->LampDataViews()[1].get());
    const luminaire::ProductModel here = ModelOf(Doc());
    ASSERT_EQ(here.dataItems[0].lightEmitting[0].lampData.size(), 2u);
    EXPECT_EQ(here.dataItems[0].lightEmitting[0].lampData[0], ValidProduct().dataItems[0].lightEmitting[0].lampData[0]);
    EXPECT_EQ(here.dataItems[0].lightEmitting[0].lampData[1], far.dataItems[0].lightEmitting[0].lampData[0]);

    // One undo removes it again.
    ASSERT_TRUE(Click(ID_EDIT_UNDO));
    EXPECT_EQ(leo->LampDataViews().size(), 1u);
    EXPECT_EQ(ModelOf(Doc()), ValidProduct());
    EXPECT_FALSE(Doc()->IsModified());

    peer.closeWriteChannel();
    EXPECT_TRUE(peer.waitForFinished(10000));
    EXPECT_EQ(peer.exitCode(), 0);
    EXPECT_EQ(peer.readAllStandardOutput(), QByteArray("unexpected 0\n"));
    EXPECT_EQ(prompts.Unexpected(), 0);
}

TEST_F(TwoEditorsTest, ALampCopiedHereIsPastedInAnotherEditor)
{
    const luminaire::ProductModel far = FarProduct();
    Start({Tyx("here.tyx", far)});
    ASSERT_NE(Main(), nullptr);
    ui::testing::ActivateWindow(Main());
    CTYXViewHolderLightEmittingObj* leo = FirstLeo();
    ASSERT_NE(leo, nullptr);
    ASSERT_TRUE(ui::testing::ExpandTreeItem(&Tree()->GetTreeCtrl(), leo->GetTreeItem()));
    ASSERT_TRUE(ui::testing::ClickTreeItem(&Tree()->GetTreeCtrl(), leo->LampDataViews()[0]->GetTreeItem()));
    ASSERT_TRUE(Click(ID_EDIT_COPY));

    const QByteArray out = RunPeer({"paste", QString::fromStdString(Utf16ToUtf8(Tyx("there.tyx")))});
    EXPECT_EQ(out, QByteArray("lamps 2\nlamp 3 2500.25 far lamp\nunexpected 0\n"));
    EXPECT_EQ(prompts.Unexpected(), 0);
}

}  // namespace
}  // namespace editor_test
