// The window's GPU decides whether layouts may use it: a software renderer
// (Mesa's llvmpipe under the private X server) runs the GPU path on the CPU
// far slower than the CPU solver, so layouts start on the CPU there, and the
// user can still switch the GPU on from the Layout tab.
#include <gtest/gtest.h>

#include "app/state/app_state.hpp"
#include "app/support/app_driver.hpp"
#include "gpu/context.hpp"

namespace orbel::app {
namespace {

TEST(SoftwareGpu, LayoutsStartOnTheCpuWhenTheWindowsGpuIsASoftwareRenderer) {
  test::AppDriver driver;
  ASSERT_TRUE(driver.app().gpu());
  gpu::GpuInfo const& info = driver.app().gpu()->info();
  bool const software = info.device_type == gpu::GpuDeviceType::Cpu;
  AppState const& state = driver.state();
  ASSERT_TRUE(state.gpu_layout) << "the window's GPU is offered to layouts";
  EXPECT_EQ(state.use_gpu_layout, !software) << info.adapter_name << " (" << gpu::device_type_name(info.device_type)
                                             << ")";
}

}  // namespace
}  // namespace orbel::app
