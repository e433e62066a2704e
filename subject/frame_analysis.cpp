#include "subject/frame_analysis.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "nn/models/face_anchors.h"
#include "nn/models/models.h"
#include "subject/letterbox.h"
#include "subject/mask_warp.h"

namespace fx {

namespace {

// Motion below this (analysis pixels per image interval, in every region)
// leaves the previous mask where it is: a still picture is blended exactly as
// without motion.
constexpr float kCarryMinShift = 0.05f;

// Whether a mask holds too few person pixels for a person the analysis
// counts: then the wide network found nobody.
bool nobodyIn(const float* mask, std::size_t n) {
  std::size_t person = 0;
  for (std::size_t i = 0; i < n; ++i) person += mask[i] >= 0.5f ? 1 : 0;
  return !countsAsPerson(static_cast<std::int64_t>(person), static_cast<std::int64_t>(n));
}

}  // namespace

AnalysisModels builtInAnalysisModels() {
  return {&models::segmentationWide, &models::segmentationSquare, &models::faceDetection};
}

FrameAnalyser::FrameAnalyser(const AnalysisModels& models, AnalysisFaults* faults) : models_(models), faults_(faults) {
  models::faceAnchors(anchorXY_);
}

void FrameAnalyser::preload(SegmentationNetwork network) {
  Network& net = network == SegmentationNetwork::Wide ? wide_ : square_;
  const ModelDesc* desc = network == SegmentationNetwork::Wide ? models_.wide : models_.square;
  if (!net.loaded() && desc) net.load(*desc, arena_);
}

Network& FrameAnalyser::squareNetwork() {
  const PixelSize size = segmentationSize(SegmentationNetwork::Square);
  const std::size_t n = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height);
  return ready(square_, *models_.square, n * 3, n, 0, "square segmentation");
}

Network& FrameAnalyser::ready(Network& net, const ModelDesc& desc, std::size_t inputSize, std::size_t outputSize,
                              std::size_t output2Size, const char* name) {
  // A refused load leaves the network empty, without buffers, so it must
  // never be run or read. Checked on every frame: a refused load is tried
  // again with the next frame, and a network whose tensors do not have the
  // sizes the analysis copies in and out is never run.
  if (!net.loaded() && !net.load(desc, arena_)) {
    throw std::runtime_error(std::string(name) + ": network description refused");
  }
  const bool fits = net.loaded() && net.bufferSize(net.inputIndex()) == inputSize &&
                    net.bufferSize(net.outputIndex()) == outputSize &&
                    (output2Size == 0 || net.bufferSize(net.output2Index()) == output2Size);
  if (!fits) throw std::runtime_error(std::string(name) + ": network buffers do not fit the analysis");
  return net;
}

bool FrameAnalyser::analyse(const CapturedFrame& captured, const std::uint8_t* frame, std::size_t frameSize,
                            SubjectResult& result, std::vector<std::uint8_t>& maskBytes) {
  const SegmentationNetwork network = captured.network;
  const int32_t width = captured.width;
  const int32_t height = captured.height;
  const bool hasFaceCrop = captured.face;
  if (faults_ && AnalysisFaults::take(faults_->failNextFrame)) {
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
  const float* networkMask = segmentation.buffer(segmentation.outputIndex());

  if (captured.squareWhenWideFindsNobody && network == SegmentationNetwork::Wide && nobodyIn(networkMask, n)) {
    const PixelSize squareSize = segmentationSize(SegmentationNetwork::Square);
    const std::size_t squareN =
        static_cast<std::size_t>(squareSize.width) * static_cast<std::size_t>(squareSize.height);
    Network& square = ready(square_, *models_.square, squareN * 3, squareN, 0, "square segmentation");
    fillLetterboxedInput(frame, width, height, squareSize.width, square.buffer(square.inputIndex()));
    square.run();
    squareMask_.resize(n);
    cropLetterboxedMask(square.buffer(square.outputIndex()), width, height, squareSize.width, squareMask_.data());
    networkMask = squareMask_.data();
  }

  const MotionEstimate& motion = motion_.estimate(frame, width, height);
  carryPreviousMask(motion, width, height);
  SubjectResult analysed;
  analysed.maskMotion = blendMask(networkMask, width, height, segmentation_);
  if (faults_ && AnalysisFaults::take(faults_->failAfterMaskRecord)) {
    throw std::runtime_error("analysis failure injected for testing");
  }
  const bool hasPerson = measureSubject(input, width, height, transparentCount, segmentation_, analysed);

  // Without a person there is no face to look for, even when a crop came.
  if (hasPerson && hasFaceCrop) {
    Network& face = ready(face_, *models_.face, static_cast<std::size_t>(kFaceCropSize) * kFaceCropSize * 3,
                          static_cast<std::size_t>(kFaceAnchorCount) * kFaceRegressorsPerAnchor, kFaceAnchorCount,
                          "face detection");
    fillFaceInput(frame + imageBytes(PixelSize{width, height}), face.buffer(face.inputIndex()));
    face.run();
    searchFace(face.buffer(face.output2Index()), face.buffer(face.outputIndex()), anchorXY_, captured.faceRegion,
               analysed);
  }

  // Nothing below throws except the resize, which allocates only while the
  // caller's buffer is still smaller than any mask so far.
  maskBytes.resize(n);
  maskToBytes(segmentation_.mask.data(), width, height, maskBytes.data());
  if (motion.valid) personMotion(maskBytes.data(), width, height, motion, personField_);
  result = analysed;
  return hasPerson;
}

void FrameAnalyser::carryPreviousMask(const MotionEstimate& motion, int32_t width, int32_t height) {
  if (!motion.valid || motion.cut || segmentation_.previousWidth != width || segmentation_.previousHeight != height) {
    return;
  }
  bool moving = std::fabs(motion.global.dx) >= kCarryMinShift || std::fabs(motion.global.dy) >= kCarryMinShift;
  for (int32_t r = 0; r < motion.gridColumns * motion.gridRows; ++r) {
    moving = moving || std::fabs(motion.regions[r].dx) >= kCarryMinShift ||
             std::fabs(motion.regions[r].dy) >= kCarryMinShift;
  }
  if (!moving) return;
  // predictMask works on bytes, bottom row first; the blending reference is
  // float, top row first. One step of 1/255 is far below what the blending
  // changes.
  const std::size_t n = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  carryBytes_.resize(n);
  carriedBytes_.resize(n);
  float* previous = segmentation_.previousMask.data();
  maskToBytes(previous, width, height, carryBytes_.data());
  predictMask(carryBytes_.data(), width, height, motion, 1.0f, carriedBytes_.data());
  for (int32_t r = 0; r < height; ++r) {
    const std::uint8_t* from = carriedBytes_.data() + static_cast<std::size_t>(height - 1 - r) * width;
    float* to = previous + static_cast<std::size_t>(r) * width;
    for (int32_t x = 0; x < width; ++x) to[x] = static_cast<float>(from[x]) * (1.0f / 255.0f);
  }
}

}  // namespace fx
