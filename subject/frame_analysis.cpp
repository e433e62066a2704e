#include "subject/frame_analysis.h"

#include <stdexcept>
#include <string>

#include "nn/models/face_anchors.h"
#include "nn/models/models.h"

namespace fx {

AnalysisModels builtInAnalysisModels() {
  return {&models::segmentationWide, &models::segmentationSquare, &models::faceDetection};
}

FrameAnalyser::FrameAnalyser(const AnalysisModels& models) : models_(models) { models::faceAnchors(anchorXY_); }

void FrameAnalyser::preload(SegmentationNetwork network) {
  Network& net = network == SegmentationNetwork::Wide ? wide_ : square_;
  const ModelDesc* desc = network == SegmentationNetwork::Wide ? models_.wide : models_.square;
  if (!net.loaded() && desc) net.load(*desc);
}

Network& FrameAnalyser::ready(Network& net, const ModelDesc& desc, std::size_t inputSize, std::size_t outputSize,
                              std::size_t output2Size, const char* name) {
  // A refused load leaves the network empty, without buffers, so it must
  // never be run or read. Checked on every frame: a refused load is tried
  // again with the next frame, and a network whose tensors do not have the
  // sizes the analysis copies in and out is never run.
  if (!net.loaded() && !net.load(desc)) {
    throw std::runtime_error(std::string(name) + ": network description refused");
  }
  const bool fits = net.loaded() && net.bufferSize(net.inputIndex()) == inputSize &&
                    net.bufferSize(net.outputIndex()) == outputSize &&
                    (output2Size == 0 || net.bufferSize(net.output2Index()) == output2Size);
  if (!fits) throw std::runtime_error(std::string(name) + ": network buffers do not fit the analysis");
  return net;
}

bool FrameAnalyser::analyse(const std::uint8_t* frame, std::size_t frameSize, SegmentationNetwork network,
                            int32_t width, int32_t height, bool hasFaceCrop, const FaceRegion& cropRegion,
                            SubjectResult& result, std::vector<std::uint8_t>& maskBytes) {
  if (failNextFrame_) {
    failNextFrame_ = false;
    throw std::runtime_error("analysis failure injected for testing");
  }
  if (width <= 0 || height <= 0) throw std::invalid_argument("analysis frame without pixels");
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  if (frameSize < imageBytes(PixelSize{width, height}) + (hasFaceCrop ? kFaceCropBytes : 0)) {
    throw std::invalid_argument("analysis frame shorter than its size");
  }

  // Each segmentation network takes the analysis image at its own size: a
  // size the chosen network was not made for fails the buffer check here.
  Network& segmentation = network == SegmentationNetwork::Wide
                              ? ready(wide_, *models_.wide, n * 3, n, 0, "wide segmentation")
                              : ready(square_, *models_.square, n * 3, n, 0, "square segmentation");
  float* input = segmentation.buffer(segmentation.inputIndex());
  const int32_t transparentCount = fillSegmentationInput(frame, width, height, input);
  segmentation.run();

  SubjectResult analysed;
  analysed.maskMotion = blendMask(segmentation.buffer(segmentation.outputIndex()), width, height, segmentation_);
  if (failAfterMaskRecord_) {
    failAfterMaskRecord_ = false;
    throw std::runtime_error("analysis failure injected for testing");
  }
  const bool hasPerson = measureSubject(input, width, height, transparentCount, segmentation_, analysed);

  // Without a person there is no face to look for, even when a crop came.
  if (hasPerson && hasFaceCrop) {
    Network& face =
        ready(face_, *models_.face, static_cast<std::size_t>(kFaceCropSize) * kFaceCropSize * 3,
              static_cast<std::size_t>(kFaceAnchorCount) * kFaceRegressorsPerAnchor, kFaceAnchorCount,
              "face detection");
    fillFaceInput(frame + imageBytes(PixelSize{width, height}), face.buffer(face.inputIndex()));
    face.run();
    searchFace(face.buffer(face.output2Index()), face.buffer(face.outputIndex()), anchorXY_, cropRegion, analysed);
  }

  // Nothing below throws except the resize, which allocates only while the
  // caller's buffer is still smaller than any mask so far.
  maskBytes.resize(n);
  maskToBytes(segmentation_.mask.data(), width, height, maskBytes.data());
  result = analysed;
  return hasPerson;
}

}  // namespace fx
