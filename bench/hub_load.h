#pragma once
// bench_hub's measurements of the hub under load (hub_load.cpp); `program` is the hub
// to run.
#include <QString>

int hubGetThroughput(int seconds, const QString& program);
int hubBurst(int clients, const QString& program);
int hubFlood(int megabytes, const QString& program);
