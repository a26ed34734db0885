// Precompiled for every test and benchmark program: what App's modules get,
// GoogleTest and GoogleMock, and Qt's test helpers.
#pragma once

#include "cmake/pch/app.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
