#pragma once
// The panel as the link sees it, for tests of the link without a window: records what
// the link tells it and answers the download's values from a table.
#include <QList>
#include <QMap>
#include <functional>
#include <utility>

#include "link/link.h"

struct FakePanelSide : zq::link::PanelSide {
  QList<std::pair<int, int>> reports;  // (code, value) of every report taken
  int reportEnds = 0;
  int linksLost = 0;
  int reportsOverdue = 0;
  QList<int> failedCommands;
  int storesConfirmed = 0;
  int downloadsFinished = 0;
  int panelStages = 0;
  QMap<int, int> downloadValues;  // by parameter; the parameter number if absent
  // Run where the window would show its message (the link lost, a command failed).
  std::function<void()> whileMessageShown;

  void reportTaken(uint8_t code, uint8_t value) override { reports.append({code, value}); }
  void reportEnded() override { ++reportEnds; }
  int downloadValue(int parameter) override { return downloadValues.value(parameter, parameter); }
  void downloadFinished() override { ++downloadsFinished; }
  void linkLost() override {
    ++linksLost;
    if (whileMessageShown) whileMessageShown();
  }
  void reportOverdue() override {
    ++reportsOverdue;
    if (whileMessageShown) whileMessageShown();
  }
  void commandFailed(int parameter) override {
    failedCommands << parameter;
    if (whileMessageShown) whileMessageShown();
  }
  void storeInitialValuesConfirmed() override { ++storesConfirmed; }
  void panelStage() override { ++panelStages; }
};
