// The host's own names for the simulated host's interfaces, so that the add-in's code reads
// as it would against the real host. The interfaces themselves live in platform/Host*Api.h.
#pragma once

#include "platform/HostAddinApi.h"
#include "platform/HostApplicationApi.h"
#include "platform/HostDocumentApi.h"
#include "platform/HostEventsApi.h"
#include "platform/HostFeaturesApi.h"
#include "platform/HostModelerApi.h"
#include "platform/HostPropertyPagesApi.h"
#include "platform/HostViewsApi.h"

using ISldWorks = IHostApplication;
using IModelDoc2 = IHostModelDoc;
using IFeature = IHostFeature;
using IMacroFeatureData = IHostMacroFeatureData;
using IModeler = IHostModeler;
using ISwAddin = IHostAddin;
using ISwComFeature = IHostComFeature;
using IPropertyManagerPage2Handler7 = IHostPageHandler;
using ISwManipulatorHandler2 = IHostManipulatorHandler;
using ISwUndoAPIHandler = IHostUndoHandler;
using DSldWorksEvents = DHostAppEvents;
using DPartDocEvents = DHostPartEvents;
using DModelViewEvents = DHostViewEvents;
using DMouseEvents = DHostMouseEvents;
