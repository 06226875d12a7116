// Times sorting the server list by each column as the user does it, by clicking the header of the
// real list view (sort, relayout and a full paint of the visible rows), against Qt's own sort of a
// plain table of the same texts. Reads the list from the sandbox like the client does.
//   svo-bench-sort-runner DEPLOYMENT_FILE USER PASSWORD
#include "app/DeploymentConfig.h"
#include "control/ConnectionController.h"
#include "control/IControllerViews.h"
#include "control/IUserInterface.h"
#include "fakes/FakeClock.h"
#include "fakes/FakeUrlOpener.h"
#include "fakes/FakeRegistryStore.h"
#include "fakes/ScriptedUserInterface.h"
#include "app/SettingsManager.h"
#include "platform/linux/LinuxProcesses.h"
#include "proxy/LocalProxy.h"
#include "service/ServiceExchange.h"
#include "support/RecordingExchangeListener.h"
#include "tunnel/SshConnection.h"
#include "ui/ServerListView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

class NoViews final : public IControllerViews
{
public:
    void SetTitle(const QString&) override { }
    void UpdateAllViews(UpdateHint) override { }
    void ShowConnectionState(ConnectionState, const QString&) override { }
};

// The slowest of two sorts (one each way) of a view, each with a full paint, in milliseconds.
double slowestSort(QTableView& view, const std::function<void(int click)>& sort)
{
    double slowest = 0;
    for (int click = 0; click < 2; ++click) {
        QElapsedTimer timer;
        timer.start();
        sort(click);
        view.viewport()->grab();
        slowest = std::max(slowest, timer.nsecsElapsed() / 1e6);
    }
    return slowest;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: svo-bench-sort-runner DEPLOYMENT_FILE USER PASSWORD\n");
        return 2;
    }
    QString error;
    const auto deployment = DeploymentConfig::Load(QString::fromLocal8Bit(argv[1]), true, &error);
    if (!deployment) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    QTemporaryDir work;
    FakeClock clock;
    ServiceExchange exchange(work.path(), deployment->envelopeKey, clock, {});
    RecordingExchangeListener listener;
    exchange.Start(listener.Target(),
                   ServiceRequest::ForAccount(QString::fromLocal8Bit(argv[2]),
                                              QString::fromLocal8Bit(argv[3]),
                                              {},
                                              deployment->baseUrl,
                                              deployment->accessKey,
                                              deployment->caBundle));
    if (!listener.WaitForEnd() || !listener.results.back().serverList) {
        std::fprintf(stderr, "no server list from the sandbox\n");
        return 1;
    }
    exchange.Stop();

    FakeRegistryStore registry;
    SettingsManager settings(work.path(), SecretScrambler(), registry, {});
    NoViews views;
    ScriptedUserInterface ui;
    FakeUrlOpener urlOpener;
    LinuxProcesses processes;
    ConnectionController::Parts parts;
    parts.tunnel = std::make_unique<SshConnection>(work.path());
    parts.localProxy = std::make_unique<LocalProxy>(processes, work.path(), work.path(), nullptr);
    ConnectionController controller(settings, views, ui, clock, urlOpener, work.path(), {}, std::move(parts));
    controller.Servers().Load(*listener.results.back().serverList);
    const int count = controller.Servers().GetCount();

    ServerListView list(controller, nullptr);
    list.resize(490, 410);
    list.SetWindowWidth(750);
    list.show();
    list.OnUpdate(UpdateHint::ListLoaded);

    QStandardItemModel plain(count, 4);
    for (int row = 0; row < count; ++row) {
        const ServerInfo* server = controller.Servers().GetAt(row);
        plain.setItem(row, 0, new QStandardItem(server->country));
        plain.setItem(row, 1, new QStandardItem(server->destIp));
        plain.setItem(row, 2, new QStandardItem(QString::number(server->responseTime)));
        plain.setItem(row, 3, new QStandardItem(server->comment));
    }
    QTableView reference;
    reference.setModel(&plain);
    reference.setSortingEnabled(true);
    reference.resize(490, 410);
    reference.show();

    std::printf("servers %d\n", count);
    for (int column = 0; column < 4; ++column) {
        // Ours as the user sorts: a click on the header; Qt's table sorts its own items.
        const double ours = slowestSort(list, [&](int) { Q_EMIT list.horizontalHeader()->sectionClicked(column); });
        const double qt = slowestSort(reference, [&](int click) {
            reference.sortByColumn(column, click == 0 ? Qt::DescendingOrder : Qt::AscendingOrder);
        });
        std::printf("column %d ours %.2f reference %.2f\n", column, ours, qt);
    }
    return 0;
}
